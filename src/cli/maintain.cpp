// purge and check: the whole user base at once.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>

#include "cli/codec.h"
#include "cli/common.h"
#include "cli/output.h"
#include "formats/online.h"
#include "host/services/services.h"
#include "host/store/files.h"
#include "host/store/journal.h"
#include "host/store/userbase.h"
#include "record/datafile.h"

namespace {

// A text a caller stored (his name) on its way to the sysop's terminal.
std::string Shown(const std::string& stored) { return TerminalSafe(FromCp437(stored.data(), stored.size())); }

std::string Stamp() {
  time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  char text[32];
  strftime(text, sizeof text, "%Y%m%d%H%M%S", &local);
  return text;
}

// Who stands in ONLINE.PRO now; empty when nobody.
std::vector<std::string> OnlineNames(const std::string& dir, int nodes) {
  std::vector<std::string> names;
  std::string bytes;
  if (!ReadWholeFile(ResolveCase(dir, "ONLINE.PRO"), bytes)) return names;
  for (size_t at = 0; at + OnlineEntrySize <= bytes.size() && int(at / OnlineEntrySize) < nodes;
       at += OnlineEntrySize) {
    std::string name(bytes.data() + at, strnlen(bytes.data() + at, OnlineEntrySize));
    if (!name.empty()) names.push_back(name);
  }
  return names;
}

struct WholeFile {
  int fd = -1;
  std::string path, bytes;
  FileLike like;  // what a file made beside it (or in its place) takes
  ~WholeFile() {
    if (fd >= 0) close(fd);
  }
};

// The names a file is written under until it is whole: a run killed part
// way leaves them behind, and the next run that has the base alone removes
// them. No finished backup is ever named so.
std::string PartialBackup(const WholeFile& f) { return f.path + ".BAK-PART"; }
std::string FreshBase(const WholeFile& f) { return f.path + ".NEW"; }

void RemoveLeftovers(const WholeFile& f) {
  for (const std::string& path : {PartialBackup(f), FreshBase(f)})
    if (unlink(path.c_str()) == 0)
      std::printf("removed %s, left by an earlier run that was stopped\n", path.c_str());
}

std::string DirectoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash + 1);
}

// A new file of these bytes, forced to the disk; removed again when it could
// not be written whole. 0, or the errno.
int WriteNew(const std::string& path, const std::string& bytes, const FileLike& like) {
  int fd = CreateFileLike(path, O_WRONLY, like);
  if (fd < 0) return errno;
  int err = WriteAll(fd, bytes) && fsync(fd) == 0 ? 0 : errno;
  if (close(fd) != 0 && err == 0) err = errno;
  if (err) unlink(path.c_str());
  return err;
}

// The backup copy of the bytes read: given its name, USERBASE.BAK.<time>
// (and -2, -3 ... after another of the same second), only once it is whole
// on the disk. The name is free while this run has the base alone: every
// run that makes a backup does.
bool WriteBackup(const WholeFile& f, std::string& to, std::string& error) {
  std::string partial = PartialBackup(f);
  if (int err = WriteNew(partial, f.bytes, f.like)) {
    error = "cannot write the backup copy " + partial + ": " + std::strerror(err);
    return false;
  }
  std::string stem = f.path.substr(0, f.path.size() - 4) + ".BAK." + Stamp();
  struct stat st;
  to = stem;
  for (int n = 2; lstat(to.c_str(), &st) == 0 || errno != ENOENT; ++n) to = stem + "-" + std::to_string(n);
  if (rename(partial.c_str(), to.c_str()) != 0 || !SyncDirectory(DirectoryOf(to))) {
    error = "cannot name the backup copy " + to + ": " + std::strerror(errno);
    unlink(partial.c_str());
    return false;
  }
  return true;
}

// The user base opened and locked whole; 0 or the exit status. A command
// that rewrites it (write) has it alone or refuses, saying how many runs
// have it open.
int LockWhole(const HostSettings& s, const char* command, bool write, WholeFile& f) {
  std::string dir = WithSlash(s.systemDir);
  struct stat st;
  if (stat(s.systemDir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return CliFail("system directory not found: " + s.systemDir, ExitFileError);
  f.path = UserBasePath(dir);
  f.fd = open(f.path.c_str(), (write ? O_RDWR : O_RDONLY) | O_CLOEXEC);
  if (f.fd < 0) return CliFail("cannot open " + f.path + ": " + std::strerror(errno), ExitFileError);
  if (write && UserBaseLockRun(f.fd, F_WRLCK, false) != 0) {
    int runs = LocksHeldOn(f.fd, UserBaseRunByte);
    std::string who = runs == 1 ? "1 run has" : runs > 1 ? std::to_string(runs) + " runs have" : "other runs have";
    return CliFail(std::string(command) + " needs the user base alone, but " + who +
                       " it open (the editor or a command): nothing was changed; try again when they have ended",
                   ExitRefused);
  }
  // Nobody stores while the whole file is read or rewritten.
  if (LockRange(f.fd, write ? F_WRLCK : F_RDLCK, 0, 0, false) != 0)
    return CliFail("the user base is locked by another run (a store in progress): try again", ExitRefused);
  if (!UserBaseReplaced(f.fd, f.path).empty())
    return CliFail("the user base was replaced while it was opened: nothing was changed; try again", ExitRefused);
  if (fstat(f.fd, &st) != 0) return CliFail("cannot read " + f.path + ": " + std::strerror(errno), ExitFileError);
  f.like = FileLikeOf(st);
  if (!ReadWholeFile(f.path, f.bytes))
    return CliFail("cannot read " + f.path + ": " + std::strerror(errno), ExitFileError);
  if (write) RemoveLeftovers(f);
  return 0;
}

}  // namespace

int CliPurge(const HostSettings& s, const CliArgs& args) {
  Arguments a;
  if (int st = CommandArguments("purge", args, {{"--yes", false}}, false, a); st >= 0) return st;
  if (!a.words.empty()) return CliFail("purge takes no arguments", ExitUsage);
  std::string dir = WithSlash(s.systemDir);
  std::vector<std::string> online = OnlineNames(dir, s.nodes);
  if (!online.empty())
    return CliFail(
        "purge renumbers the records: it runs only while nobody is on line (" + Shown(online[0]) + " is)",
        ExitRefused);
  bool yes = a.Has("--yes");
  WholeFile f;
  if (int status = LockWhole(s, "purge", yes, f)) return status;
  if (f.bytes.size() % UserRecordSize)
    return CliFail(f.path + " is not a multiple of 1331 bytes: run torvex check first", ExitFileError);
  size_t count = f.bytes.size() / UserRecordSize;
  std::string kept;
  std::vector<std::pair<size_t, size_t>> moves;  // old place, new place
  int removed = 0, spared = 0;
  for (size_t n = 0; n < count; ++n) {
    UserRecord r;
    std::memcpy(&r, f.bytes.data() + n * UserRecordSize, UserRecordSize);
    // The no_kill flag is there to keep a user from being removed.
    if ((r.UserFlags & UfDeleted) && (r.UserFlags & UfNoKill)) {
      ++spared;
      std::printf("kept: record %zu (%s) is deleted but flagged no_kill\n", n + 1,
                  Shown(FieldText(r.Name)).c_str());
    } else if (r.UserFlags & UfDeleted) {
      ++removed;
      std::printf("removed: record %zu (%s)\n", n + 1, Shown(FieldText(r.Name)).c_str());
      continue;
    }
    size_t at = kept.size() / UserRecordSize;
    if (at != n) moves.emplace_back(n, at);
    r.RecordNo = int32_t(at);
    kept.append(reinterpret_cast<const char*>(&r), UserRecordSize);
  }
  if (removed == 0 && spared > 0)
    return CliFail("nothing to purge: every deleted user is flagged no_kill (" + std::to_string(spared) + " kept)",
                   ExitNoMatch);
  if (removed == 0) return CliFail("no user is deleted: nothing to purge", ExitNoMatch);
  if (kept.empty()) return CliFail("every user is deleted: a user base keeps at least one", ExitRefused);
  for (const auto& [from, to] : moves) std::printf("renumbered: record %zu is now %zu\n", from + 1, to + 1);
  if (spared) std::printf("%d deleted %s flagged no_kill: kept\n", spared, spared == 1 ? "user is" : "users are");
  if (!yes) {
    std::printf("%d users would be removed; run again with --yes\n", removed);
    return ExitRefused;
  }
  std::string backup, error;
  if (!WriteBackup(f, backup, error)) return CliFail(error, ExitFileError);
  // The new file takes the place of the old whole, with its mode and owner.
  std::string fresh = FreshBase(f);
  int err = WriteNew(fresh, kept, f.like);
  if (err == 0 && rename(fresh.c_str(), f.path.c_str()) != 0) {
    err = errno;
    unlink(fresh.c_str());
  }
  if (err)
    return CliFail("cannot write " + f.path + ": " + std::strerror(err) + "; it is as it was", ExitFileError);
  SyncDirectory(DirectoryOf(f.path));
  std::printf("%d users removed; %zu remain. The old file is kept as %s\n", removed, kept.size() / UserRecordSize,
              backup.c_str());
  std::vector<uint32_t> ids = JournalIds(dir);
  std::printf("Files that name users by record number:\n"
              "  %sJOURNAL/: %zu entries name the old numbers; undo them only with the old file back\n"
              "  the BBS's own files keyed by record number (last-read pointers, message and file\n"
              "  indexes of some packages) need renumbering as listed above\n",
              dir.c_str(), ids.size());
  return ExitNormal;
}

int CliCheck(const HostSettings& s, const CliArgs& args) {
  Arguments a;
  if (int st = CommandArguments("check", args, {{"--repair", false}}, false, a); st >= 0) return st;
  if (!a.words.empty()) return CliFail("check takes no arguments", ExitUsage);
  bool repair = a.Has("--repair");
  WholeFile f;
  if (int status = LockWhole(s, "check --repair", repair, f)) return status;
  int problems = 0, fixable = 0;
  size_t tail = f.bytes.size() % UserRecordSize;
  if (tail) {
    ++problems;
    ++fixable;
    std::printf("the file is %zu bytes, not a multiple of 1331: %zu bytes of a torn last record\n", f.bytes.size(),
                tail);
  }
  size_t count = f.bytes.size() / UserRecordSize;
  std::map<std::string, std::vector<size_t>> names;
  std::vector<size_t> misnumbered;
  for (size_t n = 0; n < count; ++n) {
    UserRecord r;
    std::memcpy(&r, f.bytes.data() + n * UserRecordSize, UserRecordSize);
    for (size_t i = 0; i < RecordFieldCount; ++i) {
      const RecordField& fld = RecordFields[i];
      const char* p = reinterpret_cast<const char*>(&r) + fld.offset;
      if (fld.kind == FieldKind::Text && fld.size > 1 && strnlen(p, fld.size) == fld.size) {
        ++problems;
        std::printf("record %zu: %s has no terminator\n", n + 1, fld.name);
      }
      if (fld.kind == FieldKind::Date) {
        RecordDate d = LoadField<RecordDate>(p);
        if (!(d.Day == 0 && d.Month == 0 && d.Year == 0) && !ValidDate(d)) {
          ++problems;
          std::printf("record %zu: %s is no date (day %d, month %d, year %d)\n", n + 1, fld.name, d.Day, d.Month,
                      1900 + d.Year);
        }
      }
    }
    if (r.RecordNo != int32_t(n)) {
      ++problems;
      ++fixable;
      misnumbered.push_back(n);
      std::printf("record %zu: its record number says %d\n", n + 1, int(r.RecordNo) + 1);
    }
    std::string key = FieldText(r.Name);
    for (char& c : key) c = char(std::toupper(static_cast<unsigned char>(c)));
    if (!key.empty()) names[key].push_back(n);
  }
  for (const auto& [key, places] : names) {
    if (places.size() < 2) continue;
    ++problems;
    std::string list;
    for (size_t p : places) list += (list.empty() ? "" : ", ") + std::to_string(p + 1);
    std::printf("the name %s stands in records %s\n", Shown(key).c_str(), list.c_str());
  }
  if (!problems) {
    std::printf("%zu records, no problems found\n", count);
    return ExitNormal;
  }
  if (!repair || !fixable) {
    std::printf("%d problems found%s\n", problems,
                fixable && !repair ? "; --repair fixes the record numbers and a torn tail" : "");
    return ExitPartial;
  }
  std::string backup, error;
  if (!WriteBackup(f, backup, error)) return CliFail(error, ExitFileError);
  for (size_t n : misnumbered) {
    int32_t number = int32_t(n);
    if (!WriteAllAt(f.fd, &number, sizeof number, off_t(n * UserRecordSize)))
      return CliFail("cannot write " + f.path + ": " + std::strerror(errno), ExitFileError);
  }
  if (tail && ftruncate(f.fd, off_t(count * UserRecordSize)) != 0)
    return CliFail("cannot cut " + f.path + ": " + std::strerror(errno), ExitFileError);
  std::printf("repaired %d of %d problems after a backup copy %s; the others need a look\n", fixable, problems,
              backup.c_str());
  return fixable == problems ? ExitNormal : ExitPartial;
}
