#include "host/store/userbase.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "host/store/files.h"
#include "host/store/journal.h"

namespace {

int userFile = -1;
bool readOnlyFile;
int32_t failedRecord = -1;  // the record the last failed update could not store
std::string userPath;

constexpr off_t RecordBytes = static_cast<off_t>(UserRecordSize);

off_t RecordOffset(int32_t number) { return static_cast<off_t>(number) * RecordBytes; }

struct LockedRange {
  off_t start, length;
  LockedRange(off_t s, off_t l) : start(s), length(l) {}
  ~LockedRange() { LockRange(userFile, F_UNLCK, start, length, true); }
};

}  // namespace

int UserBaseLockRun(int fd, short type, bool wait) { return LockRange(fd, type, UserBaseRunByte, 1, wait); }

std::string UserBaseReplaced(int fd, const std::string& path) {
  int named = StillNamed(fd, path);
  if (named == 1) return "";
  if (named == 0)
    return "the user base was replaced since this run opened it (a purge or a copy put back): nothing was stored";
  return "the user base is gone since this run opened it (" + std::string(std::strerror(errno)) +
         "): nothing was stored";
}

std::string UserBasePath(const std::string& systemDir) { return ResolveCase(WithSlash(systemDir), "USERBASE.DAT"); }

namespace {

// A base this run may not write is still there to be read.
int OpenFile(const std::string& name, bool& readOnly) {
  int fd = readOnly ? -1 : open(name.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0 && (readOnly || errno == EACCES || errno == EROFS || errno == EPERM)) {
    fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
    readOnly = fd >= 0;
  }
  return fd;
}

}  // namespace

off_t UserBaseOpen(const std::string& systemDir, bool& readOnly, std::string& error) {
  UserBaseClose();
  std::string name = UserBasePath(systemDir);
  FdGuard guard;
  // The run's lock waits while a purge or a repair has the base alone; the
  // file named then may be the one it put in place of the one opened.
  for (int tries = 0;; ++tries) {
    bool asked = readOnly;
    guard.fd = OpenFile(name, asked);
    if (guard.fd < 0) {
      error = "cannot open the user base " + name + ": " + std::strerror(errno);
      return -1;
    }
    if (UserBaseLockRun(guard.fd, F_RDLCK, true) != 0) {
      error = "cannot lock the user base " + name + ": " + std::strerror(errno);
      return -1;
    }
    if (StillNamed(guard.fd, name) == 1) {
      readOnly = asked;
      break;
    }
    close(guard.Release());
    if (tries == 8) {
      error = "the user base " + name + " was replaced again and again while it was opened";
      return -1;
    }
  }
  int fd = guard.fd;
  struct stat st;
  fstat(fd, &st);
  // Another node may be appending a record this moment (its write is seen
  // part way): its lock on the new record's bytes is waited for, and then
  // the size is looked at again, as often as further appends are seen part
  // way. A part record nobody is writing is a torn file, and stays torn.
  while (S_ISREG(st.st_mode) && st.st_size % RecordBytes != 0) {
    off_t tail = st.st_size - st.st_size % RecordBytes, seen = st.st_size;
    if (LockRange(fd, F_RDLCK, tail, RecordBytes, true) != 0) break;
    fstat(fd, &st);
    LockRange(fd, F_UNLCK, tail, RecordBytes, true);
    if (st.st_size == seen) break;
  }
  if (!S_ISREG(st.st_mode) || st.st_size % RecordBytes != 0) {
    error =
        name + " is not a user base: its size (" + std::to_string(st.st_size) + " bytes) is not a multiple of 1331";
    return -1;
  }
  userFile = guard.Release();
  readOnlyFile = readOnly;
  userPath = name;
  FollowUserBase(userFile);
  return st.st_size / RecordBytes;
}

void UserBaseClose() {
  if (userFile >= 0) close(userFile);
  userFile = -1;
  readOnlyFile = false;
  userPath.clear();
  FollowUserBase(-1);
}

bool UserBaseReadOnly() { return readOnlyFile; }

off_t UserBaseCount() {
  struct stat st;
  if (userFile < 0 || fstat(userFile, &st) != 0) return 0;
  return st.st_size / RecordBytes;
}

bool UserBaseRead(UserRecord& record, int32_t number) { return UserBaseReadMany(&record, number, 1) == 1; }

int32_t UserBaseReadMany(UserRecord* records, int32_t first, int32_t count) {
  if (userFile < 0 || first < 0 || count <= 0) return 0;
  size_t got = ReadAt(userFile, records, UserRecordSize * size_t(count), RecordOffset(first));
  return int32_t(got / UserRecordSize);
}

std::string UserBaseUpdate(int32_t first, int32_t count, RecordChange change, void* context, JournalWriter* journal,
                           int32_t& stored) {
  stored = 0;
  failedRecord = first;
  if (userFile < 0) return "the user base is not open";
  if (readOnlyFile) return "the user base is open for reading only";
  if (first < 0 || count <= 0) return "";
  off_t start = RecordOffset(first);
  if (LockRange(userFile, F_WRLCK, start, RecordBytes * count, true) != 0) return "the record lock failed";
  LockedRange unlock(start, RecordBytes * count);
  if (std::string why = UserBaseReplaced(userFile, userPath); !why.empty()) return why;

  // Kept from batch to batch: a pass does no heap work per record.
  static std::vector<UserRecord> now, changed;
  static std::vector<uint8_t> write;
  static std::string blocks;
  now.resize(size_t(count));
  size_t got = ReadAt(userFile, now.data(), UserRecordSize * size_t(count), start) / UserRecordSize;
  changed.assign(now.begin(), now.begin() + static_cast<ptrdiff_t>(got));
  write.assign(got, 0);
  blocks.clear();
  for (size_t i = 0; i < got; ++i) {
    int32_t number = first + int32_t(i);
    changed[i].RecordNo = number;
    if (!change(changed[i], number, context)) continue;
    if (journal) {
      // The journal's record of the change is empty when nothing changed.
      size_t had = blocks.size();
      JournalAppendBlock(blocks, number, now[i], changed[i]);
      if (blocks.size() == had) continue;
    } else if (std::memcmp(&changed[i], &now[i], UserRecordSize) == 0) {
      continue;
    }
    write[i] = 1;
  }
  size_t firstWrite = 0;
  while (firstWrite < got && !write[firstWrite]) ++firstWrite;
  failedRecord = first + int32_t(firstWrite);
  if (!blocks.empty()) {
    std::string why = JournalAppend(*journal, blocks);
    if (!why.empty()) return why + "; nothing was stored";
  }
  // Runs of neighbouring records go in one write.
  for (size_t i = 0; i < got;) {
    if (!write[i]) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < got && write[end]) ++end;
    if (!WriteAllAt(userFile, &changed[i], UserRecordSize * (end - i), start + RecordOffset(int32_t(i)))) {
      // Part of the run may stand on the disk: the records are written one
      // by one, so that those stored are counted, and the one that fails
      // gets its own bytes back rather than a torn mix of old and new.
      int err = errno;
      for (; i < end; ++i, ++stored) {
        off_t at = start + RecordOffset(int32_t(i));
        if (WriteAllAt(userFile, &changed[i], UserRecordSize, at)) continue;
        err = errno;
        WriteAllAt(userFile, &now[i], UserRecordSize, at);
        failedRecord = first + int32_t(i);
        return std::strerror(err);
      }
    }
    stored += int32_t(end - i);
    i = end;
  }
  return "";
}

int32_t UserBaseFailedRecord() { return failedRecord; }

std::string UserBaseAppend(UserRecord& record, JournalWriter* journal, int32_t only) {
  if (userFile < 0) return "the user base is not open";
  if (readOnlyFile) return "the user base is open for reading only";
  for (;;) {
    off_t at = UserBaseCount();
    if (at >= UserBaseLimit) return "the user base is full (32767 users)";
    off_t offset = at * RecordBytes;
    if (LockRange(userFile, F_WRLCK, offset, RecordBytes, true) != 0) return "the record lock failed";
    LockedRange unlock(offset, RecordBytes);
    if (std::string why = UserBaseReplaced(userFile, userPath); !why.empty()) return why;
    if (UserBaseCount() != at) continue;  // another node appended first: its record stands there now
    if (only >= 0 && at != only) {
      record.RecordNo = -1;
      return "";
    }
    record.RecordNo = static_cast<int32_t>(at);
    if (journal) {
      std::string added;
      JournalAppendWhole(added, JournalKind::Added, record.RecordNo, record);
      std::string why = JournalAppend(*journal, added);
      if (!why.empty()) return why + "; nothing was stored";
    }
    if (WriteAllAt(userFile, &record, UserRecordSize, offset)) return "";
    int err = errno;
    struct stat st;
    if (fstat(userFile, &st) == 0 && st.st_size > offset && ftruncate(userFile, offset) != 0) err = errno;
    return std::strerror(err);
  }
}

std::string UserBaseRemoveLast(int32_t number, const UserRecord& expected, JournalWriter* journal, bool& removed) {
  removed = false;
  if (userFile < 0) return "the user base is not open";
  if (readOnlyFile) return "the user base is open for reading only";
  if (number < 0 || number >= UserBaseLimit) return "";
  off_t offset = RecordOffset(number);
  // To the end of the file and beyond, so that no node appends meanwhile,
  // but short of the byte every run holds while it has the base open.
  off_t reach = UserBaseRunByte - offset;
  if (LockRange(userFile, F_WRLCK, offset, reach, true) != 0) return "the record lock failed";
  LockedRange unlock(offset, reach);
  if (std::string why = UserBaseReplaced(userFile, userPath); !why.empty()) return why;
  UserRecord now;
  if (UserBaseCount() != number + 1 || !UserBaseRead(now, number)) return "";
  UserRecord asExpected = now;
  asExpected.RecordNo = expected.RecordNo;
  if (std::memcmp(&asExpected, &expected, UserRecordSize) != 0) return "";
  if (journal) {
    std::string gone;
    JournalAppendWhole(gone, JournalKind::Removed, number, now);
    std::string why = JournalAppend(*journal, gone);
    if (!why.empty()) return why + "; nothing was stored";
  }
  if (ftruncate(userFile, offset) != 0) return std::strerror(errno);
  removed = true;
  return "";
}
