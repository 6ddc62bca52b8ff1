#include "record/datafile.h"

#include <dirent.h>
#include <strings.h>
#include <unistd.h>

int OpenDataFile(const char*, uint8_t) { return 0; }
void CloseDataFile(int) {}

std::string ResolveCase(const std::string& dir, const std::string& name) {
  std::string exact = dir + name;
  if (access(exact.c_str(), F_OK) == 0) return exact;
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return exact;
  std::string found;
  while (dirent* e = readdir(d)) {
    if (strcasecmp(e->d_name, name.c_str()) == 0) {
      found = dir + e->d_name;
      break;
    }
  }
  closedir(d);
  return found.empty() ? exact : found;
}
