// forget: a user who asks to be removed is blanked in the user base, and
// his old bytes are taken out of every journal entry and every backup of
// the user base that TORVEX keeps. The one store that cannot be undone.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>

#include "cli/access.h"
#include "cli/cli.h"
#include "cli/codec.h"
#include "cli/common.h"
#include "cli/output.h"
#include "host/services/services.h"
#include "host/store/files.h"
#include "host/store/journal.h"
#include "host/store/userbase.h"
#include "record/datafile.h"
#include "record/fields.h"
#include "record/guard.h"

namespace {

std::string Upper(std::string s) {
  for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string NameKey(const UserRecord& r) { return Upper(std::string(r.Name, strnlen(r.Name, sizeof r.Name))); }

std::string Plural(int n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string Shown(const UserRecord& r) { return TerminalSafe(FromCp437(r.Name, strnlen(r.Name, sizeof r.Name))); }

// Every text, date and time of the record to zeros (the bytes after a
// text's end too), and the Deleted flag set.
void Blank(UserRecord& r) {
  auto* bytes = reinterpret_cast<uint8_t*>(&r);
  for (size_t i = 0; i < RecordFieldCount; ++i) {
    const RecordField& f = RecordFields[i];
    if (f.kind == FieldKind::Text || f.kind == FieldKind::Date || f.kind == FieldKind::Time)
      std::memset(bytes + f.offset, 0, f.size);
  }
  r.UserFlags |= UfDeleted;
}

struct Forget {
  int32_t number;
  std::set<std::string> names;  // his names now and as the journal holds them, upper case
  bool online = false;
};

bool BlankStored(UserRecord& record, int32_t, void* context) {
  auto& f = *static_cast<Forget*>(context);
  if (IsUserOnlineAsRead(record)) {
    f.online = true;
    return false;
  }
  Blank(record);
  return true;
}

void Put(UserRecord& record, std::string_view runs, bool fresh) {
  char* p = reinterpret_cast<char*>(&record);
  JournalForEachRun(runs, [&](size_t offset, size_t length, const char* old, const char* now) {
    std::memcpy(p + offset, fresh ? now : old, length);
  });
}

// A record of an entry is his when it has his number, or when it is whole
// (an addition or a removal) and holds one of his names.
bool His(const Forget& f, const JournalRecordView& r) {
  if (r.number == f.number) return true;
  if (r.kind == JournalKind::Changed) return false;
  UserRecord whole;
  std::memcpy(&whole, r.bytes.data(), UserRecordSize);
  std::string key = NameKey(whole);
  return !key.empty() && f.names.count(key);
}

// The names his record had in the journal (the name bytes an entry changed
// laid onto his record as it stands), and the entries that hold his bytes.
void FindInJournal(const std::string& dir, Forget& f, const UserRecord& now, std::vector<uint32_t>& entries,
                   int& records) {
  records = 0;
  for (uint32_t id : JournalIds(dir)) {
    JournalScan scan;
    int found = 0;
    auto visit = [&](const JournalRecordView& r) {
      if (r.number != f.number) return;
      ++found;
      if (r.kind != JournalKind::Changed) {
        UserRecord whole;
        std::memcpy(&whole, r.bytes.data(), UserRecordSize);
        f.names.insert(NameKey(whole));
        return;
      }
      for (bool fresh : {false, true}) {
        UserRecord was = now;
        Put(was, r.bytes, fresh);
        f.names.insert(NameKey(was));
      }
    };
    scan.chunk = [&](const JournalChunkHead& head, std::string_view body, uint64_t) {
      if (head.First <= f.number && f.number <= head.Last) JournalForEachRecord(body, visit);
    };
    scan.blockOne = visit;
    std::string error;
    if (!JournalScanEntry(dir, id, scan, error)) continue;
    bool damaged = std::any_of(scan.damaged.begin(), scan.damaged.end(), [&](const JournalDamage& d) {
      return !d.known || (d.first <= f.number && f.number <= d.last);
    });
    if (found || damaged || scan.cutShort) entries.push_back(id);
    records += found;
  }
  f.names.erase("");
}

// The backups purge and check --repair made (USERBASE.BAK.<time>), and
// the copies a run stopped part way left (USERBASE.BAK-PART,
// USERBASE.DAT.NEW): every one holds the whole base.
std::vector<std::string> Backups(const std::string& dir) {
  std::vector<std::string> paths;
  DIR* d = opendir(dir.c_str());
  if (!d) return paths;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    std::string upper = Upper(name);
    if ((upper.rfind("USERBASE.BAK", 0) == 0 && upper.find(".NEW") == std::string::npos) ||
        upper == "USERBASE.DAT.NEW")
      paths.push_back(dir + name);
  }
  closedir(d);
  std::sort(paths.begin(), paths.end());
  return paths;
}

// The backup's records of his names, blanked; 0 when it holds none.
int BlankInBackup(const Forget& f, std::string& bytes) {
  int blanked = 0;
  for (size_t at = 0; at + UserRecordSize <= bytes.size(); at += UserRecordSize) {
    UserRecord r;
    std::memcpy(&r, bytes.data() + at, UserRecordSize);
    if (!f.names.count(NameKey(r))) continue;
    Blank(r);
    std::memcpy(bytes.data() + at, &r, UserRecordSize);
    ++blanked;
  }
  return blanked;
}

// The new bytes through a file of their own renamed over path, with the
// old file's mode and owner. Empty, or why not.
std::string Replace(const std::string& path, const std::string& bytes) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return "cannot read " + path + ": " + std::strerror(errno);
  return ReplaceFileLike(path, bytes, FileLikeOf(st));
}

// An entry that held his records keeps its command's name; its command
// line and reason may hold his texts ("set 12 city=...") and go.
void Scrub(JournalHead& head, JournalInfo& info) {
  std::string word(head.Command, strnlen(head.Command, sizeof head.Command));
  word = word.substr(0, word.find(' '));
  if (std::string(head.Command) == "global change") word = head.Command;  // the editor's own words
  std::memset(head.Command, 0, sizeof head.Command);
  word.copy(head.Command, sizeof head.Command - 1);
  if (!info.arguments.empty()) info.arguments = word + " (its arguments taken out by a forget)";
  if (!info.reason.empty()) info.reason = "(taken out by a forget)";
}

struct Done {
  int entries = 0, records = 0, backups = 0;
  std::vector<uint32_t> busy;
};

// His records out of the journal's entries; a failure ends it with why.
std::string ForgetInJournal(const std::string& dir, const Forget& f, Done& done) {
  for (uint32_t id : JournalIds(dir)) {
    int dropped = 0;
    bool busy = false;
    std::string why = JournalDropRecords(
        dir, id, [&](const JournalRecordView& r) { return His(f, r); },
        [&](const JournalDamage& d) { return !d.known || (d.first <= f.number && f.number <= d.last); }, Scrub,
        dropped, busy);
    if (busy) {
      done.busy.push_back(id);
      continue;
    }
    if (!why.empty()) return why;
    done.records += dropped;
    done.entries += dropped > 0;
  }
  return "";
}

std::string ForgetInBackups(const std::string& dir, const Forget& f, Done& done) {
  for (const std::string& path : Backups(dir)) {
    std::string bytes;
    if (!ReadWholeFile(path, bytes)) return "cannot read " + path + ": " + std::strerror(errno);
    if (BlankInBackup(f, bytes) == 0) continue;
    if (std::string why = Replace(path, bytes); !why.empty()) return why;
    ++done.backups;
  }
  return "";
}

int Preview(const Forget& f, const UserRecord& r, const std::string& dir, const std::vector<uint32_t>& entries,
            int records) {
  std::printf("forget record %d (%s): this cannot be undone\n", f.number + 1, Shown(r).c_str());
  std::printf("  his record: every text and date blanked, the Deleted flag set\n");
  std::printf("  the journal: %s of his in %s, taken out of them with what those entries say of their command "
              "line and reason (no undo brings them back)\n",
              Plural(records, "record", "records").c_str(),
              Plural(int(entries.size()), "entry", "entries").c_str());
  int backups = 0;
  for (const std::string& path : Backups(dir)) {
    std::string bytes;
    if (ReadWholeFile(path, bytes) && BlankInBackup(f, bytes) > 0) {
      std::printf("  the backup %s: his record blanked\n", TerminalSafe(path).c_str());
      ++backups;
    }
  }
  if (!backups) std::printf("  no backup of the user base holds him\n");
  std::printf("  messages addressed to him in the message base are left as they are\n");
  std::printf("run again with --yes to forget him\n");
  return ExitRefused;
}

}  // namespace

int CliForget(const HostSettings& s, const CliArgs& args) {
  Arguments a;
  if (int st = CommandArguments("forget", args, {{"--yes", false}}, false, a); st >= 0) return st;
  if (a.words.size() != 1) return CliFail("forget takes one record (see torvex help forget)", ExitUsage);
  OpenBase base(s);
  if (base.status) return base.status;
  std::string dir = WithSlash(s.systemDir);
  Forget f;
  if (int status = ResolveRecord(a.words[0], f.number)) return status;
  UserRecord r;
  if (!CliReadUser(r, f.number)) return CliFail("record " + a.words[0] + " could not be read", ExitFileError);
  f.names.insert(NameKey(r));
  std::vector<uint32_t> entries;
  int records = 0;
  FindInJournal(dir, f, r, entries, records);
  if (!a.Has("--yes")) return Preview(f, r, dir, entries, records);
  if (CliReadOnly()) return CliFail("the user base is open for reading only: nothing was forgotten", ExitFileError);

  // His record first, outside the journal: its old bytes go nowhere.
  RefreshOnlineList();
  int32_t stored = 0;
  std::string why = UserBaseUpdate(f.number, 1, BlankStored, &f, nullptr, stored);
  if (!why.empty()) return CliFail("record " + std::to_string(f.number + 1) + ": " + why, ExitFileError);
  if (f.online)
    return CliFail(
        "record " + std::to_string(f.number + 1) + " (" + Shown(r) + ") is on line: nothing was forgotten",
        ExitRefused);
  Done done;
  if (why = ForgetInJournal(dir, f, done); !why.empty()) return CliFail(why, ExitFileError);
  if (why = ForgetInBackups(dir, f, done); !why.empty()) return CliFail(why, ExitFileError);

  // The forget's own entry names the record and holds none of his bytes.
  JournalWriter w;
  w.systemDir = dir;
  w.command = "forget";
  w.node = static_cast<uint16_t>(s.node);
  w.info = JournalRunner();
  ReasonOf(a, w.info.reason, why);
  // By number: a name given on the command line is his too.
  w.info.arguments = "forget " + std::to_string(f.number + 1) + " --yes";
  w.info.forgotten = f.number;
  why = JournalBegin(w);
  JournalFinish(w);
  std::printf("record %d (%s) forgotten%s: his texts and dates blanked, marked deleted; his bytes taken out of "
              "%s (%s) and %s. This cannot be undone.\n",
              f.number + 1, Shown(r).c_str(), w.id ? (" as entry " + std::to_string(w.id)).c_str() : "",
              Plural(done.entries, "journal entry", "journal entries").c_str(),
              Plural(done.records, "record", "records").c_str(), Plural(done.backups, "backup", "backups").c_str());
  if (!why.empty()) return CliFail("the forget's own journal entry: " + why, ExitFileError);
  if (!done.busy.empty()) {
    std::string list;
    for (uint32_t id : done.busy) list += (list.empty() ? "" : ", ") + std::to_string(id);
    return CliFail("journal entries " + list +
                       " are being written or undone by another run: run forget again when it has ended",
                   ExitRefused);
  }
  return ExitNormal;
}
