#include "host/store/journal.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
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
    std::string start(reinterpret_cast<const char*>(&head), sizeof head);
    start += JournalMakeInfo(w.info);
    if (!WriteAll(fd, start)) {
      std::string why = std::strerror(errno);
      close(fd);
      unlink(path.c_str());
      return "cannot write " + path + ": " + why;
    }
    w.fd = fd;
    w.id = id;
    w.size = start.size();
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

std::string JournalBegin(JournalWriter& w) { return w.fd < 0 ? Create(w) : ""; }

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

// The entry's file, read in pieces.
struct EntryFile {
  int fd = -1;
  uint64_t size = 0;
  ~EntryFile() {
    if (fd >= 0) close(fd);
  }
  // count bytes from at into out; false when the file does not hold them.
  bool Read(uint64_t at, size_t count, std::string& out) const {
    out.resize(count);
    return ReadAt(fd, out.data(), count, off_t(at)) == count;
  }
};

// The chunk head at the start of bytes, when it is whole and sound.
bool ChunkHeadAt(std::string_view bytes, JournalChunkHead& head) {
  if (bytes.size() < sizeof head) return false;
  bytes.copy(reinterpret_cast<char*>(&head), sizeof head);
  return JournalChunkHeadValid(head);
}

constexpr size_t SearchWindow = 1 << 20;

// The next sound chunk head at or after from; the file's size when none.
uint64_t NextChunk(const EntryFile& f, uint64_t from) {
  std::string window, headBytes;
  std::string_view magic(JournalChunkMagic, sizeof JournalChunkMagic);
  for (uint64_t at = from; at + sizeof(JournalChunkHead) <= f.size; at += SearchWindow) {
    size_t want = size_t(std::min<uint64_t>(SearchWindow + sizeof(JournalChunkHead), f.size - at));
    if (!f.Read(at, want, window)) return f.size;
    for (size_t p = window.find(magic); p != std::string::npos && p < SearchWindow; p = window.find(magic, p + 1)) {
      JournalChunkHead head;
      if (f.Read(at + p, sizeof head, headBytes) && ChunkHeadAt(headBytes, head)) return at + p;
    }
  }
  return f.size;
}

bool ZerosFrom(const EntryFile& f, uint64_t from) {
  std::string window;
  for (uint64_t at = from; at < f.size; at += SearchWindow) {
    if (!f.Read(at, size_t(std::min<uint64_t>(SearchWindow, f.size - at)), window)) return false;
    if (window.find_first_not_of('\0') != std::string::npos) return false;
  }
  return true;
}

void Damaged(JournalScan& scan, const JournalDamage& d) {
  scan.damaged.push_back(d);
  if (scan.damage) scan.damage(d);
}

// Formats 2 and 3: chunk after chunk, from start. A chunk that cannot be
// read is named and skipped to the next sound chunk head; a chunk that runs
// past the end of the file, or a part of a chunk head there, is a torn tail.
void ReadChunks(const EntryFile& f, uint64_t start, JournalScan& scan) {
  std::string headBytes, body;
  for (uint64_t at = start; at < f.size;) {
    uint64_t rest = f.size - at;
    JournalChunkHead head;
    if (rest < sizeof head) {
      scan.cutShort = true;
      return;
    }
    if (f.Read(at, sizeof head, headBytes) && ChunkHeadAt(headBytes, head)) {
      if (head.Size > rest - sizeof head) {
        scan.cutShort = true;
        return;
      }
      f.Read(at + sizeof head, head.Size, body);
      uint32_t count = 0;
      bool sound = JournalCrc(body.data(), body.size()) == head.RecordsChecksum &&
                   JournalForEachRecord(body,
                                        [&](const JournalRecordView& r) {
                                          count += r.number >= head.First && r.number <= head.Last;
                                        }) &&
                   count == head.Count;
      if (sound) {
        scan.records += head.Count;
        if (scan.chunk) scan.chunk(head, body, at);
      } else {
        Damaged(scan, {at, sizeof head + head.Size, true, head.Count, head.First, head.Last});
      }
      at += sizeof head + head.Size;
      continue;
    }
    // No sound head here: the next one found is where reading goes on.
    uint64_t next = NextChunk(f, at + 1);
    if (next == f.size) {
      // Zeros to the end are blocks the file system gave the file before a
      // power cut let its data reach them.
      if (ZerosFrom(f, at)) scan.cutShort = true;
      else Damaged(scan, {at, rest});
      return;
    }
    Damaged(scan, {at, next - at});
    at = next;
  }
}

// Format 1: block after block, each with its checksum. A block that lies
// whole in the file but fails is damage, not a torn tail: it is skipped when
// the next block after it is sound, and otherwise the rest is named.
void ReadBlocksOne(std::string_view file, JournalScan& scan) {
  size_t at = sizeof(JournalHead);
  while (at < file.size()) {
    std::string_view rest = file.substr(at);
    int32_t number;
    UserRecord before, after;
    size_t used = 0;
    if (JournalReadBlockOne(rest, number, before, after, used)) {
      ++scan.records;
      std::string runs = JournalRuns(before, after);
      if (scan.blockOne) scan.blockOne(JournalRecordView{number, JournalKind::Changed, runs});
      at += used;
      continue;
    }
    if (used > rest.size()) {
      scan.cutShort = true;
      return;
    }
    size_t skip;
    if (used == rest.size() || JournalReadBlockOne(rest.substr(used), number, before, after, skip)) {
      Damaged(scan, {at, used});
      at += used;
      continue;
    }
    Damaged(scan, {at, rest.size()});
    return;
  }
}

// Opens the entry and reads its head: 0, or false with error.
bool OpenEntry(const std::string& path, uint32_t id, EntryFile& f, JournalHead& head, std::string& error) {
  f.fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st;
  if (f.fd < 0 || fstat(f.fd, &st) != 0) {
    error = errno == ENOENT ? "there is no journal entry " + std::to_string(id)
                            : "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  f.size = uint64_t(st.st_size);
  if (f.size == 0) {
    error = path + " is empty: a run ended before it wrote the entry's head";
    return false;
  }
  std::string bytes;
  if (!f.Read(0, sizeof head, bytes)) {
    error = path + " is not a journal entry";
    return false;
  }
  std::memcpy(&head, bytes.data(), sizeof head);
  if (!JournalHeadValid(head) || head.Id != id) {
    error = path + " is not a journal entry";
    return false;
  }
  return true;
}

// Where a format 3 entry's chunks begin: after who made it. A block that
// cannot be read is left to the chunks' reading, which names it damaged.
uint64_t ReadInfo(const EntryFile& f, JournalScan& scan) {
  uint64_t at = sizeof(JournalHead);
  std::string bytes;
  uint32_t size = 0;
  if (!f.Read(at, sizeof(JournalInfoHead), bytes) || !JournalInfoHeadAt(bytes, size)) return at;
  if (f.size - at - sizeof(JournalInfoHead) < size || !f.Read(at, sizeof(JournalInfoHead) + size, bytes) ||
      !JournalReadInfo(bytes, scan.info))
    return at;
  return at + sizeof(JournalInfoHead) + size;
}

}  // namespace

bool JournalScanEntry(const std::string& systemDir, uint32_t id, JournalScan& scan, std::string& error) {
  std::string path = EntryPath(JournalDir(systemDir), id);
  EntryFile f;
  if (!OpenEntry(path, id, f, scan.head, error)) return false;
  scan.bytes = f.size;
  if (scan.head.Version == JournalVersionOne) {
    // Entries of the first format are whole before-images and old: read whole.
    std::string bytes;
    if (!f.Read(0, size_t(f.size), bytes)) {
      error = "cannot read " + path + ": " + std::strerror(errno);
      return false;
    }
    ReadBlocksOne(bytes, scan);
    return true;
  }
  uint64_t start = scan.head.Version == JournalVersion ? ReadInfo(f, scan) : sizeof(JournalHead);
  ReadChunks(f, start, scan);
  return true;
}

bool JournalLoad(const std::string& systemDir, uint32_t id, JournalEntry& entry, std::string& error) {
  entry = JournalEntry{};
  JournalScan scan;
  auto add = [&](const JournalRecordView& r) {
    entry.records.push_back(JournalRecord{r.number, r.kind, std::string(r.bytes)});
  };
  scan.chunk = [&](const JournalChunkHead&, std::string_view body, uint64_t) { JournalForEachRecord(body, add); };
  scan.blockOne = add;
  if (!JournalScanEntry(systemDir, id, scan, error)) return false;
  entry.head = scan.head;
  entry.info = scan.info;
  entry.damaged = std::move(scan.damaged);
  entry.cutShort = scan.cutShort;
  entry.bytes = scan.bytes;
  return true;
}

JournalInfo JournalRunner() {
  JournalInfo info;
  info.known = true;
  info.uid = uint32_t(getuid());
  std::vector<char> buffer(16384);
  passwd pw{}, *found = nullptr;
  if (getpwuid_r(getuid(), &pw, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name)
    info.user = found->pw_name;
  return info;
}

namespace {

// The new bytes of one entry without what is dropped; empty when nothing is.
struct Rewrite {
  std::string out;
  int dropped = 0;
  bool changed = false;
};

void RewriteChunk(Rewrite& w, std::string_view records, const std::function<bool(const JournalRecordView&)>& drop) {
  std::string kept;
  JournalForEachRecord(records, [&](const JournalRecordView& r) {
    if (drop(r)) {
      ++w.dropped;
      return;
    }
    JournalRecordHead h{r.number, uint8_t(r.kind), static_cast<uint16_t>(r.bytes.size())};
    kept.append(reinterpret_cast<const char*>(&h), sizeof h);
    kept.append(r.bytes);
  });
  if (kept.size() != records.size()) w.changed = true;
  if (kept.empty()) return;
  JournalChunkHead head = JournalMakeChunkHead(kept);
  w.out.append(reinterpret_cast<const char*>(&head), sizeof head);
  w.out.append(kept);
}

// Format 1: the blocks of records not dropped, as they stand.
void RewriteBlocksOne(Rewrite& w, std::string_view file,
                      const std::function<bool(const JournalRecordView&)>& drop) {
  w.out.append(file.substr(0, sizeof(JournalHead)));
  size_t at = sizeof(JournalHead);
  while (at < file.size()) {
    std::string_view rest = file.substr(at);
    int32_t number;
    UserRecord before, after;
    size_t used = 0;
    bool sound = JournalReadBlockOne(rest, number, before, after, used);
    used = std::min(used, rest.size());
    if (!sound) {  // damage or a torn tail: it may hold anyone's bytes
      w.changed = true;
      break;
    }
    std::string runs = JournalRuns(before, after);
    if (drop(JournalRecordView{number, JournalKind::Changed, runs})) {
      ++w.dropped;
      w.changed = true;
    } else {
      w.out.append(rest.substr(0, used));
    }
    at += used;
  }
}

bool SameFile(int fd, const std::string& path) {
  struct stat a, b;
  return fstat(fd, &a) == 0 && stat(path.c_str(), &b) == 0 && a.st_ino == b.st_ino && a.st_dev == b.st_dev;
}

// The new bytes through a file of their own renamed over path, with the
// old file's mode and owner.
std::string ReplaceFile(const std::string& path, int oldFd, const std::string& bytes) {
  struct stat st;
  if (fstat(oldFd, &st) != 0) return "cannot read " + path + ": " + std::strerror(errno);
  return ReplaceFileLike(path, bytes, FileLikeOf(st));
}

}  // namespace

std::string JournalDropRecords(const std::string& systemDir, uint32_t id,
                               const std::function<bool(const JournalRecordView&)>& drop,
                               const std::function<bool(const JournalDamage&)>& dropDamage,
                               const std::function<void(JournalHead&, JournalInfo&)>& scrub, int& dropped,
                               bool& busy) {
  dropped = 0;
  busy = false;
  std::string path = EntryPath(JournalDir(systemDir), id);
  int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? "" : "cannot open " + path + ": " + std::strerror(errno);
  FdGuard guard(fd);
  // Held until the new file stands in its place: no run writes, undoes or
  // removes the entry meanwhile.
  if (LockRange(fd, F_WRLCK, 0, 0, false) != 0) {
    busy = true;
    return "entry " + std::to_string(id) + " is being written or undone by another run";
  }
  if (!SameFile(fd, path)) return "";  // removed (or rewritten) before the lock was had
  Rewrite w;
  JournalScan scan;
  std::string error, bytes;
  EntryFile f;
  if (!OpenEntry(path, id, f, scan.head, error)) return error;
  size_t headEnd = sizeof(JournalHead);
  if (scan.head.Version == JournalVersionOne) {
    if (!f.Read(0, size_t(f.size), bytes)) return "cannot read " + path + ": " + std::strerror(errno);
    RewriteBlocksOne(w, bytes, drop);
  } else {
    uint64_t start = scan.head.Version == JournalVersion ? ReadInfo(f, scan) : sizeof(JournalHead);
    if (!f.Read(0, size_t(start), bytes)) return "cannot read " + path + ": " + std::strerror(errno);
    w.out = bytes;
    headEnd = size_t(start);
    scan.chunk = [&](const JournalChunkHead&, std::string_view records, uint64_t) {
      RewriteChunk(w, records, drop);
    };
    scan.damage = [&](const JournalDamage& d) {
      std::string part;
      if (dropDamage(d)) w.changed = true;
      else if (f.Read(d.offset, size_t(d.length), part)) w.out += part;
    };
    ReadChunks(f, start, scan);
    if (scan.cutShort) w.changed = true;  // a torn tail may hold anyone's bytes
  }
  dropped = w.dropped;
  if (!w.changed) return "";
  if (dropped && scrub) {
    // What the entry says of its command may name what it stored.
    JournalHead head = scan.head;
    scrub(head, scan.info);
    head.Command[sizeof head.Command - 1] = 0;
    head.Checksum = JournalCrc(&head, offsetof(JournalHead, Checksum));
    std::string start(reinterpret_cast<const char*>(&head), sizeof head);
    if (scan.info.known) start += JournalMakeInfo(scan.info);
    else start += w.out.substr(sizeof head, headEnd - sizeof head);
    w.out.replace(0, headEnd, start);
  }
  return ReplaceFile(path, fd, w.out);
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

bool JournalHoldEntry(const std::string& systemDir, uint32_t id, JournalHold& hold, bool& busy, std::string& error,
                      int tries) {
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
  // A forget rewrote it meanwhile: the new file is the entry.
  if (!SameFile(fd, path) && tries < 3) {
    close(fd);
    return JournalHoldEntry(systemDir, id, hold, busy, error, tries + 1);
  }
  hold.fd = fd;
  return true;
}
