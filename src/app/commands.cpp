#include "app/commands.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iterator>
#include <map>
#include <set>

#include "app/options.h"
#include "cli/access.h"
#include "cli/cli.h"
#include "cli/codec.h"
#include "cli/output.h"
#include "host/services/services.h"
#include "host/store/files.h"
#include "host/store/journal.h"
#include "host/store/userbase.h"
#include "record/fields.h"
#include "record/guard.h"

namespace {

int Fail(const std::string& message, int status = ExitFileError) {
  std::fprintf(stderr, "torvex: %s\n", TerminalSafe(message).c_str());
  return status;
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
    {"list", "[FILTER] [--fields F,F,...] [--sort F,F,...] [--format table|csv|jsonl] [--raw]",
     "  One line per user who meets the filter (default fields record,name,alias,level,last_date).\n", true,
     OnBase<CliList>},
    {"show", "RECORD [--fields F,F,...] [--format table|csv|jsonl] [--raw] | RECORD --everything",
     "  Every field of one user. --everything: what TORVEX holds of him as JSON lines: his\n"
     "  record, every journal entry that touched it (who, when, each field old and new) and\n"
     "  the messages addressed to him in the message base.\n", false, OnBase<CliShow>},
    {"find", "TEXT [--fields F,F,...] [--sort F,F,...] [--format table|csv|jsonl] [--raw]",
     "  The users whose searched fields hold TEXT, as the editor's search finds them.\n", false, OnBase<CliFind>},
    {"online", "[--format table|csv|jsonl]", "  Who is on line on which node (ONLINE.PRO).\n", false, OnBase<CliOnline>},
    {"stats", "[FILTER] [--format table|csv|jsonl]",
     "  How many users of the filter stand in each level, are deleted, never called, called in\n"
     "  the last 30, 90 and 365 days, expire in the next 30 days, hold each access flag.\n", true,
     OnBase<CliStats>},
    {"export", "[FILTER] [--format csv|jsonl] [--fields F,F,...] [--sort F,F,...] [--raw]",
     "  Every field of every user who meets the filter; CSV unless --format jsonl. A CSV text\n"
     "  that a spreadsheet would take for a formula (= + - @ TAB CR first) is written behind\n"
     "  a '; --raw: as stored.\n", true, OnBase<CliExport>},
    {"import", "FILE [--format csv|jsonl] [--delimiter C] [--fields F,F,...] [--by-name] [--no-add]\n"
               "       [--rename] [--allow-duplicate-names] [--yes] [--raw]",
     "  Rows matched to records by their record column (or by name with --by-name); rows\n"
     "  without one are added at the end (not with --no-add). --fields writes only those\n"
     "  columns. A row whose name is not the record's is refused unless --rename; a name\n"
     "  another user has, or an empty one, unless --allow-duplicate-names. Every value is\n"
     "  checked first; a bad file is refused whole. Without --yes it shows what would change.\n"
     "  The ' export puts before a CSV formula text is taken off again (not with --raw).\n", false,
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
     "  Removes deleted users from the file for good (not those flagged no_kill), while\n"
     "  nobody is on line and no other run has the base open, after a backup copy\n"
     "  USERBASE.BAK.<time>; --map FILE writes how the records are renumbered (CSV).\n", false,
     OnBase<CliPurge>},
    {"check", "[--repair] [--format table|jsonl]",
     "  Reports what is wrong with the user base (and empty or shared names and aliases, users\n"
     "  without a password, expiration levels not below the level, flags without a name);\n"
     "  --repair fixes the record numbers and a torn last record after a backup copy.\n", false,
     OnBase<CliCheck>},
    {"inactive", "[--days N | --since DATE] [--grace DAYS] [--exempt-level N] [--exempt-flags FLAGS]\n"
                 "       [--as-of DATE] [--warn [--area N] [--subject TEXT] | --delete] [--yes] [--max N] [--quiet]",
     "  Users who have not called for N days (365 unless given; who never called, since his\n"
     "  first call), with their last call, level and warning; never the deleted, those flagged\n"
     "  no_kill, those on line, at level --exempt-level and above or holding an --exempt-flags\n"
     "  flag (the report counts them). --warn posts each a message (INACTIVE.TXT of the system\n"
     "  directory, or a plain text) and records it in TORVEX/WARNED.CSV; --delete sets the\n"
     "  Deleted flag of those warned --grace days ago (30) or more who have not called since,\n"
     "  in one journal entry. Without --yes a stage shows what it would do; over --max N\n"
     "  users, or over half of the base without --max, it is refused. --as-of DATE shows who\n"
     "  is met on that day; --quiet prints nothing but errors.\n", false, OnBase<CliInactive>},
    {"expiring", "[--within DAYS] [--format table|csv|jsonl]",
     "  Users whose expiration date falls in the next DAYS days (30), by date, with what the\n"
     "  BBS does that day: the level becomes the expiration level, flags go on and off.\n", false,
     OnBase<CliExpiring>},
    {"digest", "[--post AREA] [--days N | --since DATE] [--grace DAYS] [--exempt-level N] [--exempt-flags FLAGS]",
     "  One report for cron: users added since the last digest, users who expire in 7 days,\n"
     "  inactive users and their stage (the options as for inactive), what check finds and\n"
     "  likely duplicate accounts (the same phone or birth date, a similar name). Printed,\n"
     "  or posted to area AREA as one message to the sysop (--user).\n", false, OnBase<CliDigest>},
    {"password", "RECORD",
     "  Sets the user's password, read from the terminal without echo, or a line from\n"
     "  standard input; never from the command line.\n", false, OnBase<CliPassword>},
    {"history",
     "[RECORD] [--user-record N] [--operator NAME] [--since DATE] [--field NAME] [--format table|jsonl]\n"
     "       | history --show ID [--user-record N] [--field NAME] [--format table|jsonl]",
     "  The journal's entries, newest first: who made each (the Unix user, an editor run's\n"
     "  caller), its command line, reason and records; filtered by the record changed, the\n"
     "  operator, the time and the field. --show ID: every field the entry changed, old and\n"
     "  new, record by record (the password only said to have changed).\n", false, OnBase<CliHistory>},
    {"undo", "ID", "  Takes back journal entry ID where the records were not changed since.\n", false,
     OnBase<CliUndo>},
    {"forget", "RECORD [--yes]",
     "  For a user who asks to be removed: blanks every text and date of his record, sets\n"
     "  Deleted, and takes his old bytes out of every journal entry and every backup\n"
     "  USERBASE.BAK.*. It cannot be undone; without --yes only what it would do.\n", false,
     OnBase<CliForget>},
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
