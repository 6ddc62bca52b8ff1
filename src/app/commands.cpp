#include "app/commands.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <iterator>
#include <map>

#include "app/options.h"
#include "cli/cli.h"
#include "host/services/services.h"
#include "host/store/files.h"
#include "host/store/journal.h"
#include "host/store/userbase.h"
#include "record/fields.h"

namespace {

int Fail(const std::string& message, int status = ExitFileError) {
  std::fprintf(stderr, "torvex: %s\n", message.c_str());
  return status;
}

// A number of the command line: digits only, from 1.
bool PositiveNumber(const std::string& text, uint32_t& value) {
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  value = static_cast<uint32_t>(std::stoul(text));
  return value >= 1;
}

std::string LocalTime(int64_t t) {
  time_t when = static_cast<time_t>(t);
  tm local{};
  localtime_r(&when, &local);
  char text[32];
  strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

// The fields a block changed, by the record table's names.
std::string ChangedFields(const JournalRecord& r) {
  std::string names;
  for (size_t i = 0; i < RecordFieldCount; ++i) {
    if (!FieldDiffers(r.before, r.after, RecordFields[i])) continue;
    if (!names.empty()) names += ", ";
    names += RecordFields[i].name;
  }
  return names.empty() ? "nothing" : names;
}

std::string Describe(const JournalHead& h) {
  std::string text = h.Command;
  if (h.Undoes) text += " (took back entry " + std::to_string(h.Undoes) + ")";
  return text;
}

// history [RECORD]: the entries, newest first; with a record, only those
// that changed it, with the fields they changed.
int History(const Options& o, const std::vector<std::string>& args) {
  uint32_t record = 0;
  if (args.size() > 1 || (args.size() == 1 && !PositiveNumber(args[0], record)))
    return Fail("history takes one record number, from 1, or none", ExitUsage);
  std::string dir = WithSlash(o.settings.systemDir);
  std::vector<uint32_t> ids = JournalIds(dir);
  std::printf("%8s  %-19s  %4s  %7s  %s\n", "ENTRY", "TIME", "NODE", "RECORDS", "COMMAND");
  for (auto it = ids.rbegin(); it != ids.rend(); ++it) {
    JournalEntry e;
    std::string error;
    if (!JournalLoad(dir, *it, e, error)) {
      std::printf("%8u  (unreadable: %s)\n", *it, error.c_str());
      continue;
    }
    std::string what = Describe(e.head) + (e.cutShort ? " (cut short)" : "");
    if (record == 0) {
      std::printf("%8u  %-19s  %4u  %7zu  %s\n", *it, LocalTime(e.head.Time).c_str(), unsigned(e.head.Node),
                  e.records.size(), what.c_str());
      continue;
    }
    for (const JournalRecord& r : e.records) {
      if (uint32_t(r.number) + 1 != record) continue;
      std::printf("%8u  %-19s  %4u  %7zu  %s: %s\n", *it, LocalTime(e.head.Time).c_str(), unsigned(e.head.Node),
                  e.records.size(), what.c_str(), ChangedFields(r).c_str());
      break;
    }
  }
  return 0;
}

// What undo does to each record of the entry.
struct UndoRecord {
  UserRecord before, after;  // before the entry's first store of it, after its last
  enum { Pending, Restored, AlreadyBefore, ChangedSince } state = Pending;
  UserRecord found;
};

struct Undo {
  std::map<int32_t, UndoRecord> records;
};

bool Same(const UserRecord& a, const UserRecord& b) { return std::memcmp(&a, &b, UserRecordSize) == 0; }

// Under the record's lock: only a record that still holds what the entry
// wrote is put back.
bool UndoChange(UserRecord& record, int32_t number, void* context) {
  auto& undo = *static_cast<Undo*>(context);
  auto it = undo.records.find(number);
  if (it == undo.records.end()) return false;
  UndoRecord& u = it->second;
  // The journal keeps the bytes as they were stored, the number included;
  // the store hands the record over numbered by its place.
  UserRecord stored = record;
  stored.RecordNo = u.after.RecordNo;
  if (Same(stored, u.after)) {
    record = u.before;
    u.state = UndoRecord::Restored;
    return true;
  }
  UserRecord asBefore = record;
  asBefore.RecordNo = u.before.RecordNo;
  u.state = Same(asBefore, u.before) ? UndoRecord::AlreadyBefore : UndoRecord::ChangedSince;
  u.found = stored;
  return false;
}

// undo ID: restores every record of the entry whose stored bytes still equal
// what the entry wrote; lists the others, changed since, and leaves them.
int UndoEntry(const Options& o, const std::vector<std::string>& args) {
  uint32_t id = 0;
  if (args.size() != 1 || !PositiveNumber(args[0], id))
    return Fail("undo takes the number of a journal entry", ExitUsage);
  std::string dir = WithSlash(o.settings.systemDir);
  JournalEntry e;
  std::string error;
  std::vector<uint32_t> ids = JournalIds(dir);
  if (std::find(ids.begin(), ids.end(), id) == ids.end())
    return Fail("the journal holds no entry " + std::to_string(id) + " (see torvex history)", ExitUsage);
  if (!JournalLoad(dir, id, e, error)) return Fail(error);
  bool readOnly = o.settings.readOnly;
  if (UserBaseOpen(dir, readOnly, error) < 0) return Fail(error);
  struct Close {
    ~Close() { UserBaseClose(); }
  } close;
  if (readOnly) return Fail("the user base " + UserBasePath(dir) + " is open for reading only: nothing was undone");

  Undo undo;
  for (const JournalRecord& r : e.records) {
    auto [it, fresh] = undo.records.try_emplace(r.number);
    if (fresh) it->second.before = r.before;
    it->second.after = r.after;
  }
  JournalWriter journal;
  journal.systemDir = dir;
  journal.command = "undo " + std::to_string(id);
  journal.node = static_cast<uint16_t>(o.settings.node);
  journal.undoes = id;
  // Neighbouring records go under one lock.
  constexpr int32_t Batch = 256;
  for (auto it = undo.records.begin(); it != undo.records.end();) {
    int32_t first = it->first;
    int32_t stored = 0;
    std::string why = UserBaseUpdate(first, Batch, UndoChange, &undo, &journal, stored);
    if (!why.empty()) {
      JournalFinish(journal);
      return Fail("record " + std::to_string(first + 1) + ": " + why);
    }
    it = undo.records.lower_bound(first + Batch);
  }
  JournalFinish(journal);

  int restored = 0, already = 0, missing = 0;
  std::vector<std::pair<int32_t, const UndoRecord*>> left;
  for (const auto& [number, u] : undo.records) {
    if (u.state == UndoRecord::Restored) ++restored;
    else if (u.state == UndoRecord::AlreadyBefore) ++already;
    else if (u.state == UndoRecord::ChangedSince) left.emplace_back(number, &u);
    else ++missing;
  }
  std::printf("entry %u (%s, %s): %d record%s restored", id, Describe(e.head).c_str(),
              LocalTime(e.head.Time).c_str(), restored, restored == 1 ? "" : "s");
  if (journal.id) std::printf(" as entry %u", journal.id);
  std::printf("\n");
  if (e.cutShort) std::printf("the entry was cut short: the records it holds were undone\n");
  if (already) std::printf("%d record%s already stood as before\n", already, already == 1 ? "" : "s");
  if (missing) std::printf("%d record%s no longer in the user base\n", missing, missing == 1 ? "" : "s");
  for (const auto& [number, u] : left) {
    JournalRecord since{number, u->after, u->found};
    std::printf("record %d changed since (%s): left as it is\n", number + 1, ChangedFields(since).c_str());
  }
  return left.empty() && missing == 0 ? 0 : ExitPartial;
}

// The user base's commands live in src/cli; they take the host's settings.
template <int (*Command)(const HostSettings&, const CliArgs&)>
int OnBase(const Options& o, const std::vector<std::string>& args) {
  return Command(o.settings, args);
}

int Help(const Options& o, const std::vector<std::string>& args) { return CliHelp(args, o.settings.systemDir); }

// Their own --help, as help COMMAND prints it.
bool AskedForHelp(const std::vector<std::string>& args) {
  for (const std::string& a : args) {
    if (a == "--") return false;
    if (a == "--help") return true;
  }
  return false;
}

// clang-format off
constexpr ProgramCommand Commands[] = {
    {"list", "[FILTER] [--fields F,F,...] [--sort F,F,...] [--format table|csv|jsonl]",
     "  One line per user who meets the filter (default fields record,name,alias,level,last_date).\n", true,
     OnBase<CliList>},
    {"show", "RECORD [--fields F,F,...] [--format table|csv|jsonl]", "  Every field of one user.\n", false,
     OnBase<CliShow>},
    {"find", "TEXT [--fields F,F,...] [--sort F,F,...] [--format table|csv|jsonl]",
     "  The users whose searched fields hold TEXT, as the editor's search finds them.\n", false, OnBase<CliFind>},
    {"online", "[--format table|csv|jsonl]", "  Who is on line on which node (ONLINE.PRO).\n", false, OnBase<CliOnline>},
    {"stats", "[FILTER] [--format table|csv|jsonl]",
     "  How many users of the filter stand in each level, are deleted, never called, called in\n"
     "  the last 30, 90 and 365 days, expire in the next 30 days, hold each access flag.\n", true,
     OnBase<CliStats>},
    {"export", "[FILTER] [--format csv|jsonl] [--fields F,F,...] [--sort F,F,...]",
     "  Every field of every user who meets the filter; CSV unless --format jsonl.\n", true, OnBase<CliExport>},
    {"import", "FILE [--format csv|jsonl] [--delimiter C] [--fields F,F,...] [--by-name] [--no-add]\n"
               "       [--rename] [--allow-duplicate-names] [--yes]",
     "  Rows matched to records by their record column (or by name with --by-name); rows\n"
     "  without one are added at the end (not with --no-add). --fields writes only those\n"
     "  columns. A row whose name is not the record's is refused unless --rename; a name\n"
     "  another user has, or an empty one, unless --allow-duplicate-names. Every value is\n"
     "  checked first; a bad file is refused whole. Without --yes it shows what would change.\n", false,
     OnBase<CliImport>},
    {"set", "RECORD FIELD=VALUE... [--allow-duplicate-names]", "  Changes named fields of one user.\n", false,
     OnBase<CliSet>},
    {"change", "[FILTER] FIELD ACTION VALUE [--yes] [--max N]",
     "  The global change over every user who meets the filter. ACTION: set, add, reduce,\n"
     "  on, off (as the field allows). Without --yes it shows each change; --max N refuses\n"
     "  more than N users (without it, a filter that meets every user is refused).\n", true, OnBase<CliChange>},
    {"validate", "RECORD TEMPLATE [--area N] [--subject TEXT] [--no-message] [--yes]",
     "  Validates a user with a template of TEMPLATE.PB (by number or name), as the editor's V:\n"
     "  its settings, and its message file posted to area N (default 1). Without --yes it\n"
     "  shows what would change.\n", false, OnBase<CliValidate>},
    {"delete", "[FILTER] [--yes] [--max N]", "  Sets the Deleted flag of the users who meet the filter.\n", true,
     OnBase<CliDelete>},
    {"undelete", "[FILTER] [--yes] [--max N]", "  Clears the Deleted flag.\n", true, OnBase<CliUndelete>},
    {"purge", "[--map FILE] [--yes]",
     "  Removes deleted users from the file for good, while nobody is on line, after a\n"
     "  backup copy USERBASE.BAK.<time>; --map FILE writes how the records are renumbered (CSV).\n", false,
     OnBase<CliPurge>},
    {"check", "[--repair] [--format table|jsonl]",
     "  Reports what is wrong with the user base (and empty or shared names and aliases, users\n"
     "  without a password, expiration levels not below the level, flags without a name);\n"
     "  --repair fixes the record numbers and a torn last record after a backup copy.\n", false,
     OnBase<CliCheck>},
    {"password", "RECORD",
     "  Sets the user's password, read from the terminal without echo, or a line from\n"
     "  standard input; never from the command line.\n", false, OnBase<CliPassword>},
    {"history", "[RECORD]", "  The journal's entries, newest first.\n", false, History},
    {"undo", "ID", "  Takes back journal entry ID where the records were not changed since.\n", false, UndoEntry},
    {"help", "[COMMAND|fields]", "  A command's usage, or the field names.\n", false, Help},
};
// clang-format on

}  // namespace

const ProgramCommand* FindProgramCommand(const std::string& name) {
  for (const ProgramCommand& c : Commands)
    if (name == c.name) return &c;
  return nullptr;
}

// What help says of each command, from the table.
void TellHelp() {
  std::vector<CommandHelp> help;
  for (const ProgramCommand& c : Commands) help.push_back({c.name, c.usage, c.help, c.filter});
  CliUseCommands(std::move(help));
}

int RunProgramCommand(const Options& o) {
  TellHelp();
  const ProgramCommand* c = o.command.empty() ? nullptr : FindProgramCommand(o.command[0]);
  if (!c) return Fail("unknown command (see torvex --help)", ExitUsage);
  std::vector<std::string> args(o.command.begin() + 1, o.command.end());
  if (c->run != Help && AskedForHelp(args)) return CliHelp({c->name}, "");
  if (c->run != Help && o.settings.systemDir.empty())
    return Fail(std::string(c->name) + " needs --system DIR before it (see torvex help " + c->name + ")",
                ExitUsage);
  return c->run(o, args);
}
