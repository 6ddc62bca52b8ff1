#include "host/store/journal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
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

// The journal directory, locked: shared while an entry is born (opened and
// locked), exclusive while old entries are picked to be removed, so that a
// file just made but not yet locked is never taken for a dead one.
struct DirLock {
  int fd;
  DirLock(const std::string& dir, int how) : fd(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (fd >= 0) flock(fd, how);
  }
  ~DirLock() {
    if (fd >= 0) close(fd);
  }
};

// The oldest entries beyond the bounds, each opened and locked so that no
// run takes them up meanwhile; never the one just made nor a newer one, and
// never one that another run holds (it is being written, or undone).
std::vector<std::pair<std::string, int>> PruneVictims(const std::string& systemDir, uint32_t keep) {
  std::string dir = JournalDir(systemDir);
  std::vector<std::pair<std::string, int>> victims;
  DirLock lock(dir, LOCK_EX);
  std::vector<uint32_t> ids = JournalIds(systemDir);
  std::vector<uint64_t> sizes;
  uint64_t total = 0;
  for (uint32_t id : ids) {
    struct stat st;
    sizes.push_back(stat(EntryPath(dir, id).c_str(), &st) == 0 ? uint64_t(st.st_size) : 0);
    total += sizes.back();
  }
  size_t count = ids.size();
  for (size_t i = 0; i < ids.size() && ids[i] < keep; ++i) {
    if (count <= JournalKeepEntries && total <= JournalKeepBytes) break;
    std::string path = EntryPath(dir, ids[i]);
    int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) continue;
    if (LockRange(fd, F_WRLCK, 0, 0, false) != 0) {
      close(fd);
      continue;
    }
    victims.emplace_back(path, fd);
    total -= sizes[i];
    --count;
  }
  return victims;
}

// Removing a large entry takes the file system a while: it is done beside
// the store that made the new entry, and JournalFinish waits for it.
std::atomic<int> pruning{0};

void Prune(const std::string& systemDir, uint32_t keep) {
  auto remove = [systemDir, keep] {
    for (const auto& [path, fd] : PruneVictims(systemDir, keep)) {
      unlink(path.c_str());
      close(fd);
    }
  };
  pruning.fetch_add(1);
  try {
    std::thread([remove] {
      remove();
      pruning.fetch_sub(1);
      pruning.notify_all();
    }).detach();
  } catch (const std::system_error&) {  // no thread to be had: here and now
    remove();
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
  DirLock born(dir, LOCK_SH);
  std::vector<uint32_t> ids = JournalIds(w.systemDir);
  uint32_t id = ids.empty() ? 1 : ids.back() + 1;
  for (int tries = 0; tries < 1000; ++tries, ++id) {
    std::string path = EntryPath(dir, id);
    int fd = CreateFileLike(path, O_WRONLY | O_APPEND, SystemFiles());
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return "cannot make " + path + ": " + std::strerror(errno);
    // Held until the entry is finished: no run prunes an entry in progress.
    LockRange(fd, F_WRLCK, 0, 0, false);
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
    close(born.fd);
    born.fd = -1;
    Prune(w.systemDir, id);
    return "";
  }
  return "no free entry number in " + dir;
}

}  // namespace

std::string JournalDir(const std::string& systemDir) { return WithSlash(systemDir) + JournalDirName + "/"; }

namespace {

// The records as chunks of at most JournalChunkRecords each.
std::string Chunks(const std::string& records) {
  std::string out;
  out.reserve(records.size() + (records.size() / 64 + 1) * sizeof(JournalChunkHead));
  std::string_view rest(records);
  while (!rest.empty()) {
    size_t at = 0;
    for (uint32_t n = 0; n < JournalChunkRecords && at + sizeof(JournalRecordHead) <= rest.size(); ++n) {
      JournalRecordHead h;
      rest.substr(at, sizeof h).copy(reinterpret_cast<char*>(&h), sizeof h);
      at = std::min(rest.size(), at + sizeof h + h.Size);
    }
    if (at == 0) at = rest.size();
    JournalChunkHead head = JournalMakeChunkHead(rest.substr(0, at));
    out.append(reinterpret_cast<const char*>(&head), sizeof head);
    out.append(rest.substr(0, at));
    rest.remove_prefix(at);
  }
  return out;
}

}  // namespace

uint64_t JournalKeepBytes = JournalDefaultKeepBytes;

std::string JournalAppend(JournalWriter& w, const std::string& records) {
  if (records.empty()) return "";
  if (w.fd < 0) {
    std::string why = Create(w);
    if (!why.empty()) return why;
  }
  std::string chunks = Chunks(records);
  if (!WriteAll(w.fd, chunks)) return std::string("cannot write the journal: ") + std::strerror(errno);
  w.size += chunks.size();
  w.unflushed += chunks.size();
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

bool JournalListIds(const std::string& systemDir, std::vector<uint32_t>& ids, std::string& error) {
  ids.clear();
  std::string dir = JournalDir(systemDir);
  DIR* d = opendir(dir.c_str());
  if (!d) {
    if (errno == ENOENT) return true;
    std::string path = dir.substr(0, dir.size() - 1);
    error = errno == ENOTDIR ? path + " is not a directory: the journal cannot be kept"
                             : "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  while (dirent* e = readdir(d)) {
    uint32_t id;
    if (EntryId(e->d_name, id)) ids.push_back(id);
  }
  closedir(d);
  std::sort(ids.begin(), ids.end());
  return true;
}

std::vector<uint32_t> JournalIds(const std::string& systemDir) {
  std::vector<uint32_t> ids;
  std::string error;
  JournalListIds(systemDir, ids, error);
  return ids;
}

namespace {

void AddRecords(JournalEntry& entry, std::string_view body) {
  JournalForEachRecord(body, [&](const JournalRecordView& r) {
    entry.records.push_back(JournalRecord{r.number, r.kind, std::string(r.bytes)});
  });
}

// The chunk at the start of bytes, when its head is whole and sound.
bool ChunkHeadAt(std::string_view bytes, JournalChunkHead& head) {
  if (bytes.size() < sizeof head) return false;
  bytes.copy(reinterpret_cast<char*>(&head), sizeof head);
  return JournalChunkHeadValid(head);
}

// Format 2: chunk after chunk. A chunk that cannot be read is named and
// skipped to the next sound chunk head; a chunk that runs past the end of
// the file, or a part of a chunk head there, is a torn tail.
void ReadChunks(std::string_view file, JournalEntry& entry) {
  size_t at = sizeof(JournalHead);
  while (at < file.size()) {
    std::string_view rest = file.substr(at);
    JournalChunkHead head;
    if (rest.size() < sizeof head) {
      entry.cutShort = true;
      return;
    }
    if (ChunkHeadAt(rest, head)) {
      if (head.Size > rest.size() - sizeof head) {
        entry.cutShort = true;
        return;
      }
      std::string_view body = rest.substr(sizeof head, head.Size);
      uint32_t count = 0;
      bool sound = JournalCrc(body.data(), body.size()) == head.RecordsChecksum &&
                   JournalForEachRecord(body,
                                        [&](const JournalRecordView& r) {
                                          count += r.number >= head.First && r.number <= head.Last;
                                        }) &&
                   count == head.Count;
      if (sound) AddRecords(entry, body);
      else entry.damaged.push_back({at, sizeof head + head.Size, true, head.Count, head.First, head.Last});
      at += sizeof head + head.Size;
      continue;
    }
    // No sound head here: the next one found is where reading goes on.
    size_t next = rest.find(std::string_view(JournalChunkMagic, sizeof JournalChunkMagic), 1);
    while (next != std::string_view::npos && !ChunkHeadAt(rest.substr(next), head))
      next = rest.find(std::string_view(JournalChunkMagic, sizeof JournalChunkMagic), next + 1);
    if (next == std::string_view::npos) {
      // Zeros to the end are blocks the file system gave the file before a
      // power cut let its data reach them.
      if (rest.find_first_not_of('\0') == std::string_view::npos) entry.cutShort = true;
      else entry.damaged.push_back({at, rest.size()});
      return;
    }
    entry.damaged.push_back({at, next});
    at += next;
  }
}

// Format 1: block after block, each with its checksum. A block that lies
// whole in the file but fails is damage, not a torn tail: it is skipped when
// the next block after it is sound, and otherwise the rest is named.
void ReadBlocksOne(std::string_view file, JournalEntry& entry) {
  size_t at = sizeof(JournalHead);
  while (at < file.size()) {
    std::string_view rest = file.substr(at);
    int32_t number;
    UserRecord before, after;
    size_t used = 0;
    if (JournalReadBlockOne(rest, number, before, after, used)) {
      entry.records.push_back(JournalRecord{number, JournalKind::Changed, JournalRuns(before, after)});
      at += used;
      continue;
    }
    if (used > rest.size()) {
      entry.cutShort = true;
      return;
    }
    size_t skip;
    if (used == rest.size() || JournalReadBlockOne(rest.substr(used), number, before, after, skip)) {
      entry.damaged.push_back({at, used});
      at += used;
      continue;
    }
    entry.damaged.push_back({at, rest.size()});
    return;
  }
}

}  // namespace

bool JournalLoad(const std::string& systemDir, uint32_t id, JournalEntry& entry, std::string& error) {
  entry = JournalEntry{};
  std::string path = EntryPath(JournalDir(systemDir), id);
  std::string bytes;
  if (!ReadWholeFile(path, bytes)) {
    error = errno == ENOENT ? "there is no journal entry " + std::to_string(id)
                            : "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  if (bytes.empty()) {
    error = path + " is empty: a run ended before it wrote the entry's head";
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
  if (entry.head.Version == JournalVersionOne) ReadBlocksOne(bytes, entry);
  else ReadChunks(bytes, entry);
  return true;
}

bool JournalEntryBusy(const std::string& systemDir, uint32_t id) {
  int fd = open(EntryPath(JournalDir(systemDir), id).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  bool busy = fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
  close(fd);
  return busy;
}

JournalHold::~JournalHold() {
  if (fd >= 0) close(fd);
}

bool JournalHoldEntry(const std::string& systemDir, uint32_t id, JournalHold& hold, bool& busy,
                      std::string& error) {
  busy = false;
  std::string path = EntryPath(JournalDir(systemDir), id);
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = errno == ENOENT ? "the journal holds no entry " + std::to_string(id) + " (see torvex history)"
                            : "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  if (LockRange(fd, F_RDLCK, 0, 0, false) != 0) {
    close(fd);
    busy = true;
    error = "entry " + std::to_string(id) + " is being written by another run: undo it when that run has ended";
    return false;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || st.st_nlink == 0) {  // removed before the lock was had
    close(fd);
    error = "the journal holds no entry " + std::to_string(id) + " (see torvex history)";
    return false;
  }
  hold.fd = fd;
  return true;
}
