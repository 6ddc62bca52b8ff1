#include "host/store/userbase.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/store/files.h"

namespace {

int userFile = -1;

off_t RecordOffset(int32_t number) { return static_cast<off_t>(number) * static_cast<off_t>(UserRecordSize); }

}  // namespace

std::string UserBasePath(const std::string& systemDir) { return ResolveCase(WithSlash(systemDir), "USERBASE.DAT"); }

off_t UserBaseOpen(const std::string& systemDir, std::string& error) {
  UserBaseClose();
  std::string name = UserBasePath(systemDir);
  int fd = open(name.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    error = "cannot open the user base " + name + ": " + std::strerror(errno);
    return -1;
  }
  FdGuard guard(fd);
  struct stat st;
  fstat(fd, &st);
  if (!S_ISREG(st.st_mode) || st.st_size % static_cast<off_t>(UserRecordSize) != 0) {
    error =
        name + " is not a user base: its size (" + std::to_string(st.st_size) + " bytes) is not a multiple of 1331";
    return -1;
  }
  userFile = guard.Release();
  return st.st_size / static_cast<off_t>(UserRecordSize);
}

void UserBaseClose() {
  if (userFile >= 0) close(userFile);
  userFile = -1;
}

bool UserBaseRead(UserRecord& record, int32_t number) {
  if (userFile < 0 || number < 0) return false;
  return ReadAt(userFile, &record, UserRecordSize, RecordOffset(number)) == UserRecordSize;
}

std::string UserBaseWrite(const UserRecord& record, int32_t number, bool appending) {
  if (userFile < 0) return "the user base is not open";
  off_t offset = RecordOffset(number);
  off_t size = static_cast<off_t>(UserRecordSize);
  if (LockRange(userFile, F_WRLCK, offset, size, true) != 0) return "the record lock failed";
  std::string why;
  if (!WriteAllAt(userFile, &record, UserRecordSize, offset)) {
    int err = errno;
    struct stat st;
    bool partAppended = appending && fstat(userFile, &st) == 0 && st.st_size > offset && st.st_size < offset + size;
    if (partAppended && ftruncate(userFile, offset) != 0) err = errno;
    why = std::strerror(err);
  }
  LockRange(userFile, F_UNLCK, offset, size, true);
  return why;
}
