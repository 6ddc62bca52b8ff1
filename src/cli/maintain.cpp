// purge and check: the whole user base at once.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <nlohmann/json.hpp>

#include "cli/check.h"
#include "cli/codec.h"
#include "cli/common.h"
#include "cli/month.h"
#include "cli/names.h"
#include "cli/output.h"
#include "cli/renumber.h"
#include "formats/flag_descriptions.h"
#include "formats/online.h"
#include "host/services/services.h"
#include "host/store/files.h"
#include "host/store/journal.h"
#include "host/store/userbase.h"
#include "record/datafile.h"

namespace {

// A text a caller stored (his name) on its way to the sysop's terminal.
std::string Shown(const std::string& stored) { return TerminalSafe(FromCp437(stored.data(), stored.size())); }

std::string Stamp() { return LocalTimeText(time(nullptr), "%Y%m%d%H%M%S"); }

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
    if (fd < 0) return;
    FollowUserBase(-1);
    close(fd);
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
  // TORVEX/'s files are made beside it, like it.
  SystemPath = dir;
  FollowUserBase(f.fd);
  if (!ReadWholeFile(f.path, f.bytes))
    return CliFail("cannot read " + f.path + ": " + std::strerror(errno), ExitFileError);
  if (write) RemoveLeftovers(f);
  return 0;
}

void Say(Findings& f, size_t record, const char* kind, const std::string& text) {
  ++f.problems;
  if (!f.json) {
    std::string line = (record ? "record " + std::to_string(record) + ": " : "") + TerminalSafe(text) + "\n";
    if (f.text) *f.text += line;
    else std::fputs(line.c_str(), stdout);
    return;
  }
  nlohmann::json line = {
      {"record", record ? nlohmann::json(record) : nlohmann::json(nullptr)}, {"kind", kind}, {"text", text}};
  std::printf("%s\n", line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
}

UserRecord RecordAt(const std::string& bytes, size_t n) {
  UserRecord r;
  std::memcpy(&r, bytes.data() + n * UserRecordSize, UserRecordSize);
  return r;
}

std::string Shown(const char* field, size_t size) { return FromCp437(field, strnlen(field, size)); }

// Names (or aliases) that stand in more than one record, either case.
void SameNames(const std::string& bytes, size_t count, bool alias, Findings& f) {
  std::map<std::string, std::vector<size_t>> seen;
  for (size_t n = 0; n < count; ++n) {
    UserRecord r = RecordAt(bytes, n);
    std::string key = FoldName(alias ? FieldText(r.Alias) : FieldText(r.Name));
    if (!key.empty()) seen[key].push_back(n);
  }
  for (const auto& [key, places] : seen) {
    if (places.size() < 2) continue;
    std::string list;
    for (size_t p : places) list += (list.empty() ? "" : ", ") + std::to_string(p + 1);
    UserRecord first = RecordAt(bytes, places[0]);
    std::string shown = alias ? Shown(first.Alias, sizeof first.Alias) : Shown(first.Name, sizeof first.Name);
    Say(f, 0, alias ? "same_alias" : "same_name",
        std::string("the ") + (alias ? "alias " : "name ") + shown + " stands in records " + list);
  }
}

// What a sysop wants to look at in the users themselves.
void CheckUsers(const std::string& dir, const std::string& bytes, size_t count, Findings& f) {
  SameNames(bytes, count, false, f);
  SameNames(bytes, count, true, f);
  uint32_t used = 0;
  for (size_t n = 0; n < count; ++n) {
    UserRecord r = RecordAt(bytes, n);
    used |= r.AccessFlags;
    if (r.Name[0] == 0) Say(f, n + 1, "empty_name", "the name is empty");
    bool deleted = (r.UserFlags & UfDeleted) != 0;
    if (r.Name[0] && !deleted && r.Password[0] == 0) Say(f, n + 1, "no_password", "no password");
    // Expiring would leave the level as it is, or raise it.
    bool expires = r.ExpDate.Day || r.ExpDate.Month || r.ExpDate.Year;
    if (expires && r.ExpLevel >= r.Level)
      Say(f, n + 1, "exp_level",
          "the expiration level " + std::to_string(r.ExpLevel) + " is not below the level " +
              std::to_string(r.Level));
  }
  std::string descriptions;
  ReadWholeFile(ResolveCase(dir, "FLAGDESC.PB"), descriptions);
  for (int flag = 1; flag <= 32; ++flag) {
    if (!(used & FlagBit(flag))) continue;
    size_t at = size_t(flag - 1) * FlagDescriptionSize;
    bool named = at + FlagDescriptionSize <= descriptions.size() && descriptions[at] != 0;
    if (!named)
      Say(f, 0, "flag_without_name",
          std::string("access flag ") + FlagLetter(flag) + " is set but FLAGDESC.PB gives it no name");
  }
}

// purge --map FILE: the old and new number of every record kept.
bool WriteMap(const std::string& path, const std::vector<std::pair<size_t, size_t>>& moves, const std::string& kept,
              std::string& error) {
  std::string out = "old_record,new_record,name\r\n";
  for (const auto& [from, to] : moves) {
    UserRecord r = RecordAt(kept, to);
    out += std::to_string(from + 1) + "," + std::to_string(to + 1) + ",";
    AppendCsvField(out, Shown(r.Name, sizeof r.Name));
    out += "\r\n";
  }
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0 || !WriteAll(fd, out) || close(fd) != 0) {
    error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

// One line for the renumbering, however many records moved.
void SayMoves(const std::vector<std::pair<size_t, size_t>>& moves, const std::string& map) {
  if (moves.empty()) {
    std::printf("no record is renumbered\n");
    return;
  }
  std::printf("%s renumbered, from record %zu on (record %zu is now %zu)%s\n",
              Counted(int(moves.size()), "record").c_str(), moves[0].first + 1, moves[0].first + 1,
              moves[0].second + 1, map.empty() ? "; --map FILE writes every old and new number" : "");
  if (!map.empty()) std::printf("the old and new numbers are in %s\n", map.c_str());
}

// Keeps the purge's renumbering for undo (TORVEX/RENUMBERED) beside those
// still needed: a renumbering is needed while an entry made before it is
// in the journal. previous: the file's bytes before ("" where it had
// none), to put back should the purge fail. ids: the journal's entries.
bool KeepRenumbering(const std::vector<uint32_t>& ids, const std::vector<uint16_t>& to, TorvexLock& lock,
                     std::string& previous, std::string& error) {
  std::vector<Renumbering> all;
  if (!MakeTorvexDir(error) || !LockTorvexFiles(lock, error) || !ReadRenumberings(all, error)) return false;
  std::string path = TorvexFile(RenumberedFile);
  previous = all.empty() ? std::string() : RenumberingBytes(all);
  std::vector<Renumbering> kept;
  for (Renumbering& r : all)
    if (!ids.empty() && r.newestEntry >= ids.front()) kept.push_back(std::move(r));
  if (!ids.empty()) kept.push_back({ids.back(), int64_t(std::time(nullptr)), to});
  if (!kept.empty()) return ReplaceTorvexFile(path, RenumberingBytes(kept), error);
  if (unlink(path.c_str()) == 0 || errno == ENOENT) return true;
  error = "cannot remove " + path + ": " + std::strerror(errno);
  return false;
}

void PutBackRenumbering(const std::string& previous) {
  std::string path = TorvexFile(RenumberedFile), error;
  if (previous.empty() ? unlink(path.c_str()) == 0 || errno == ENOENT : ReplaceTorvexFile(path, previous, error))
    return;
  CliFail("cannot put " + path + " back as it was: undo of entries made before this purge may now refuse", 0);
}

// After a purge: the files that name users by their old numbers.
void SayWhatNamesNumbers(const std::string& dir, const std::vector<uint32_t>& ids) {
  std::printf("Files that name users by record number:\n"
              "  %sJOURNAL/: %zu entries name the old numbers; undo takes their users to their numbers\n"
              "  now (%sTORVEX/%s keeps how they moved; put it aside too if the old file is put back)\n"
              "  the BBS's own files keyed by record number (last-read pointers, message and file\n"
              "  indexes of some packages) need renumbering as the map says\n",
              dir.c_str(), ids.size(), dir.c_str(), RenumberedFile);
}

}  // namespace

int CheckBase(const std::string& dir, const std::string& bytes, Findings& f, std::vector<size_t>& misnumbered) {
  int fixable = 0;
  size_t tail = bytes.size() % UserRecordSize;
  if (tail) {
    ++fixable;
    Say(f, 0, "torn_tail",
        "the file is " + std::to_string(bytes.size()) + " bytes, not a multiple of 1331: " + std::to_string(tail) +
            " bytes of a torn last record");
  }
  size_t count = bytes.size() / UserRecordSize;
  misnumbered.clear();
  for (size_t n = 0; n < count; ++n) {
    UserRecord r;
    std::memcpy(&r, bytes.data() + n * UserRecordSize, UserRecordSize);
    for (size_t i = 0; i < RecordFieldCount; ++i) {
      const RecordField& fld = RecordFields[i];
      const char* p = reinterpret_cast<const char*>(&r) + fld.offset;
      if (fld.kind == FieldKind::Text && fld.size > 1 && strnlen(p, fld.size) == fld.size)
        Say(f, n + 1, "no_terminator", std::string(fld.name) + " has no terminator");
      if (fld.kind == FieldKind::Date) {
        RecordDate d = LoadField<RecordDate>(p);
        if (!(d.Day == 0 && d.Month == 0 && d.Year == 0) && !ValidDate(d))
          Say(f, n + 1, "no_date",
              std::string(fld.name) + " is no date (day " + std::to_string(d.Day) + ", month " +
                  std::to_string(d.Month) + ", year " + std::to_string(1900 + d.Year) + ")");
      }
    }
    if (r.RecordNo != int32_t(n)) {
      ++fixable;
      misnumbered.push_back(n);
      Say(f, n + 1, "record_no", "its record number says " + std::to_string(int(r.RecordNo) + 1));
    }
  }
  CheckUsers(dir, bytes, count, f);
  return fixable;
}

int CliPurge(const HostSettings& s, const CliArgs& args) {
  Arguments a;
  if (int st = CommandArguments("purge", args, {{"--yes", false}, {"--map", true}}, false, a); st >= 0) return st;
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
  std::vector<std::pair<size_t, size_t>> moves;      // old place, new place
  std::vector<uint16_t> to(count, RenumberRemoved);  // every old place's new one, for undo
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
    to[n] = uint16_t(at);
    if (at != n) moves.emplace_back(n, at);
    r.RecordNo = int32_t(at);
    kept.append(reinterpret_cast<const char*>(&r), UserRecordSize);
  }
  if (removed == 0 && spared > 0)
    return CliFail("nothing to purge: every deleted user is flagged no_kill (" + std::to_string(spared) + " kept)",
                   ExitNoMatch);
  if (removed == 0) return CliFail("no user is deleted: nothing to purge", ExitNoMatch);
  if (kept.empty()) return CliFail("every user is deleted: a user base keeps at least one", ExitRefused);
  std::string map = a.Value("--map"), mapError;
  if (!map.empty() && !WriteMap(map, moves, kept, mapError)) return CliFail(mapError, ExitFileError);
  SayMoves(moves, map);
  if (spared) std::printf("%d deleted %s flagged no_kill: kept\n", spared, spared == 1 ? "user is" : "users are");
  if (!yes) {
    std::printf("%d users would be removed; run again with --yes\n", removed);
    return ExitRefused;
  }
  std::string backup, error, previous;
  TorvexLock lock;
  // The journal stays as it is while purge has the base alone.
  std::vector<uint32_t> ids = JournalIds(dir);
  if (!KeepRenumbering(ids, to, lock, previous, error))
    return CliFail(error + "; nothing was purged", ExitFileError);
  if (!WriteBackup(f, backup, error)) {
    PutBackRenumbering(previous);
    return CliFail(error, ExitFileError);
  }
  // The new file takes the place of the old whole, with its mode and owner.
  std::string fresh = FreshBase(f);
  int err = WriteNew(fresh, kept, f.like);
  if (err == 0 && rename(fresh.c_str(), f.path.c_str()) != 0) {
    err = errno;
    unlink(fresh.c_str());
  }
  if (err) {
    PutBackRenumbering(previous);
    return CliFail("cannot write " + f.path + ": " + std::strerror(err) + "; it is as it was", ExitFileError);
  }
  SyncDirectory(DirectoryOf(f.path));
  std::printf("%d users removed; %zu remain. The old file is kept as %s\n", removed, kept.size() / UserRecordSize,
              backup.c_str());
  SayWhatNamesNumbers(dir, ids);
  return ExitNormal;
}


int CliCheck(const HostSettings& s, const CliArgs& args) {
  Arguments a;
  if (int st = CommandArguments("check", args, {{"--repair", false}, {"--format", true}}, false, a); st >= 0)
    return st;
  if (!a.words.empty()) return CliFail("check takes no arguments", ExitUsage);
  Findings found;
  std::string format = a.Has("--format") ? a.Value("--format") : "table";
  if (format != "table" && format != "jsonl") return CliFail("--format takes table or jsonl", ExitUsage);
  found.json = format == "jsonl";
  bool repair = a.Has("--repair");
  WholeFile f;
  if (int status = LockWhole(s, "check --repair", repair, f)) return status;
  std::vector<size_t> misnumbered;
  int fixable = CheckBase(WithSlash(s.systemDir), f.bytes, found, misnumbered);
  size_t count = f.bytes.size() / UserRecordSize, tail = f.bytes.size() % UserRecordSize;
  int problems = found.problems;
  if (found.json)
    std::printf("{\"record\":null,\"kind\":\"summary\",\"records\":%zu,\"problems\":%d,\"repairable\":%d}\n", count,
                problems, fixable);
  if (!problems) {
    if (!found.json) std::printf("%zu records, no problems found\n", count);
    return ExitNormal;
  }
  if (!repair || !fixable) {
    if (!found.json)
      std::printf("%s found%s\n", Counted(problems, "problem").c_str(),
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
