#include "host/store/journal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <system_error>
#include <thread>

#include "host/store/files.h"

namespace {

std::string EntryPath(const std::string& dir, uint32_t id) {
  char name[32];
  snprintf(name, sizeof name, "%08u.JNL", id);
  return dir + name;
}

// "00000042.JNL" is entry 42; any other name is not the journal's.
bool EntryId(const char* name, uint32_t& id) {
  if (std::strlen(name) != 12 || std::strcmp(name + 8, ".JNL") != 0) return false;
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) {
    if (name[i] < '0' || name[i] > '9') return false;
    v = v * 10 + uint64_t(name[i] - '0');
  }
  if (v == 0 || v > UINT32_MAX) return false;
  id = static_cast<uint32_t>(v);
  return true;
}

uint64_t FileSize(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? uint64_t(st.st_size) : 0;
}

// The oldest entries beyond the bounds; never the one just made.
std::vector<std::string> PruneVictims(const std::string& systemDir, uint32_t keep) {
  std::string dir = JournalDir(systemDir);
  std::vector<uint32_t> ids = JournalIds(systemDir);
  std::vector<uint64_t> sizes;
  uint64_t total = 0;
  for (uint32_t id : ids) {
    sizes.push_back(FileSize(EntryPath(dir, id)));
    total += sizes.back();
  }
  std::vector<std::string> victims;
  for (size_t i = 0; i < ids.size() && ids[i] != keep; ++i) {
    if (ids.size() - i <= JournalKeepEntries && total <= JournalKeepBytes) break;
    victims.push_back(EntryPath(dir, ids[i]));
    total -= sizes[i];
  }
  return victims;
}

// Removing a large entry takes the file system a while: it is done beside
// the store that made the new entry, and JournalFinish waits for it.
std::atomic<int> pruning{0};

void Unlink(const std::vector<std::string>& paths) {
  for (const std::string& p : paths) unlink(p.c_str());
}

void Prune(const std::string& systemDir, uint32_t keep) {
  std::vector<std::string> victims = PruneVictims(systemDir, keep);
  if (victims.empty()) return;
  pruning.fetch_add(1);
  try {
    std::thread([victims = std::move(victims)] {
      Unlink(victims);
      pruning.fetch_sub(1);
      pruning.notify_all();
    }).detach();
  } catch (const std::system_error&) {  // no thread to be had: here and now
    Unlink(victims);
    pruning.fetch_sub(1);
  }
}

void AwaitPrune() {
  for (int n; (n = pruning.load()) != 0;) pruning.wait(n);
}

// A large entry (a global pass) is forced to the disk in pieces while it is
// written, on a thread of its own, so that the store waits for the disk only
// for its last piece. One such flush at a time.
std::atomic<int> flushing{0};

void FlushBeside(int fd) {
  flushing.store(1);
  try {
    std::thread([fd] {
      fdatasync(fd);
      flushing.store(0);
      flushing.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    flushing.store(0);  // no thread to be had: the flush at the end does it all
  }
}

void AwaitFlush() {
  for (int n; (n = flushing.load()) != 0;) flushing.wait(n);
}

// The next number after the newest entry, taken with an exclusive create so
// that two runs never write one entry.
std::string Create(JournalWriter& w) {
  std::string dir = JournalDir(w.systemDir);
  if (!KeepDirectoryLike(dir, SystemFiles())) return "cannot make " + dir + ": " + std::strerror(errno);
  std::vector<uint32_t> ids = JournalIds(w.systemDir);
  uint32_t id = ids.empty() ? 1 : ids.back() + 1;
  for (int tries = 0; tries < 1000; ++tries, ++id) {
    std::string path = EntryPath(dir, id);
    int fd = CreateFileLike(path, O_WRONLY | O_APPEND, SystemFiles());
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return "cannot make " + path + ": " + std::strerror(errno);
    JournalHead head = JournalMakeHead(id, int64_t(time(nullptr)), w.node, w.undoes, w.command);
    if (!WriteAll(fd, reinterpret_cast<const char*>(&head), sizeof head)) {
      std::string why = std::strerror(errno);
      close(fd);
      unlink(path.c_str());
      return "cannot write " + path + ": " + why;
    }
    w.fd = fd;
    w.id = id;
    w.size = sizeof head;
    Prune(w.systemDir, id);
    return "";
  }
  return "no free entry number in " + dir;
}

}  // namespace

std::string JournalDir(const std::string& systemDir) { return WithSlash(systemDir) + JournalDirName + "/"; }

std::string JournalAppend(JournalWriter& w, const std::string& blocks) {
  if (w.fd < 0) {
    std::string why = Create(w);
    if (!why.empty()) return why;
  }
  if (!WriteAll(w.fd, blocks)) return std::string("cannot write the journal: ") + std::strerror(errno);
  w.size += blocks.size();
  w.unflushed += blocks.size();
  if (w.unflushed >= JournalFlushBytes && flushing.load() == 0) {
    w.unflushed = 0;
    FlushBeside(w.fd);
  }
  return "";
}

void JournalFinish(JournalWriter& w) {
  if (w.fd < 0) return;
  AwaitFlush();
  fdatasync(w.fd);
  close(w.fd);
  w.fd = -1;
  AwaitPrune();
}

std::vector<uint32_t> JournalIds(const std::string& systemDir) {
  std::vector<uint32_t> ids;
  std::string dir = JournalDir(systemDir);
  DIR* d = opendir(dir.c_str());
  if (!d) return ids;
  while (dirent* e = readdir(d)) {
    uint32_t id;
    if (EntryId(e->d_name, id)) ids.push_back(id);
  }
  closedir(d);
  std::sort(ids.begin(), ids.end());
  return ids;
}

bool JournalLoad(const std::string& systemDir, uint32_t id, JournalEntry& entry, std::string& error) {
  entry = JournalEntry{};
  std::string path = EntryPath(JournalDir(systemDir), id);
  std::string bytes;
  if (!ReadWholeFile(path, bytes)) {
    error = errno == ENOENT ? "there is no journal entry " + std::to_string(id)
                            : "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  if (bytes.size() < sizeof entry.head) {
    error = path + " is not a journal entry";
    return false;
  }
  std::memcpy(&entry.head, bytes.data(), sizeof entry.head);
  if (!JournalHeadValid(entry.head) || entry.head.Id != id) {
    error = path + " is not a journal entry";
    return false;
  }
  entry.bytes = bytes.size();
  std::string_view rest(bytes);
  rest.remove_prefix(sizeof entry.head);
  while (!rest.empty()) {
    JournalRecord r;
    size_t used = 0;
    if (!JournalReadBlock(rest, r.number, r.before, r.after, used)) {
      entry.cutShort = true;  // a torn tail: what stands before it is whole
      break;
    }
    entry.records.push_back(r);
    rest.remove_prefix(used);
  }
  return true;
}
