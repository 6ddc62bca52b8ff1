#include <cstdio>
#include <cstring>

#include "cli/access.h"
#include "cli/cli.h"
#include "cli/codec.h"
#include "cli/common.h"
#include "host/services/services.h"

namespace {

constexpr const char* FilterText =
    "Filter (every criterion given must hold, as in the editor's global change):\n"
    "  --level N | --level-max N | --level-min N | --level-between LOW-HIGH\n"
    "  --country TEXT  --state TEXT  --city TEXT  --language TEXT   (the whole field, either case)\n"
    "  --sex unknown|male|female   --log-level friend|normal|suspicious|extensive\n"
    "  --access-on FLAGS  --access-off FLAGS   (letters A-Z and digits 1-6)\n"
    "  --user-on NAMES  --user-off NAMES       (user flag names, comma-separated)\n"
    "  --exp-date DATE | --exp-on-or-before DATE | --exp-on-or-after DATE\n"
    "  --last-call-before DATE  --last-call-after DATE\n"
    "  --first-call-before DATE  --first-call-after DATE   (strictly before or after)\n"
    "  --deleted | --not-deleted   --text TEXT (in one of the 13 searched fields)\n"
    "  --record RECORD   (repeatable: only these users, by number or name)\n";

constexpr const char* ReasonText =
    "Every command that stores (set, change, delete, undelete, import, password, undo, forget)\n"
    "takes --reason TEXT: its journal entry keeps it beside the Unix user who ran it.\n";

struct Usage {
  const char* name;
  const char* text;
  bool filter;
};

// clang-format off
constexpr Usage Usages[] = {
    {"list", "list [FILTER] [--fields F,F,...] [--format table|csv|jsonl] [--raw]\n"
             "  One line per user who meets the filter (default fields record,name,alias,level,last_date).\n", true},
    {"show", "show RECORD [--format table|csv|jsonl] [--raw] | show RECORD --everything\n"
             "  Every field of one user. --everything: what TORVEX holds of him as JSON lines: his\n"
             "  record, every journal entry that touched it (who, when, each field old and new) and\n"
             "  the messages addressed to him in the message base.\n", false},
    {"find", "find TEXT [--fields F,F,...] [--format table|csv|jsonl] [--raw]\n"
             "  The users whose searched fields hold TEXT, as the editor's search finds them.\n", false},
    {"online", "online\n  Who is on line on which node (ONLINE.PRO).\n", false},
    {"export", "export [FILTER] --format csv|jsonl [--raw]\n"
               "  Every field of every user who meets the filter. A CSV text that a spreadsheet would\n"
               "  take for a formula (= + - @ TAB CR first) is written behind a '; --raw: as stored.\n", true},
    {"import", "import FILE [--format csv|jsonl] [--by-name] [--yes] [--raw]\n"
               "  Rows matched to records by their record column (or by name with --by-name); rows\n"
               "  without one are added at the end. Every value is checked first; a bad file is\n"
               "  refused whole. Without --yes it shows what would change. The ' export puts before\n"
               "  a CSV formula text is taken off again (not with --raw).\n", false},
    {"set", "set RECORD FIELD=VALUE...\n  Changes named fields of one user.\n", false},
    {"change", "change [FILTER] FIELD ACTION VALUE [--yes] [--max N]\n"
               "  The global change over every user who meets the filter. ACTION: set, add, reduce,\n"
               "  on, off (as the field allows). Without --yes it shows each change; --max N refuses\n"
               "  more than N users (without it, a filter that meets every user is refused).\n", true},
    {"delete", "delete [FILTER] [--yes] [--max N]\n  Sets the Deleted flag of the users who meet the filter.\n", true},
    {"undelete", "undelete [FILTER] [--yes] [--max N]\n  Clears the Deleted flag.\n", true},
    {"purge", "purge [--yes]\n"
              "  Removes deleted users from the file for good, while nobody is on line, after a\n"
              "  backup copy USERBASE.BAK.<time>; prints how the records are renumbered.\n", false},
    {"check", "check [--repair]\n"
              "  Reports what is wrong with the user base; --repair fixes the record numbers and a\n"
              "  torn last record after a backup copy.\n", false},
    {"password", "password RECORD\n"
                 "  Sets the user's password, read from the terminal without echo, or a line from\n"
                 "  standard input; never from the command line.\n", false},
    {"history", "history [RECORD] [--user-record N] [--operator NAME] [--since DATE|Nd] [--field NAME]\n"
                "        [--format table|jsonl] | history --show ID [--format table|jsonl]\n"
                "  The journal's entries, newest first: who made each (the Unix user, an editor run's\n"
                "  caller), its command line, reason and records; filtered by the record changed, the\n"
                "  operator, the time and the field. --show ID: every field the entry changed, old and\n"
                "  new, record by record (the password only said to have changed).\n", false},
    {"undo", "undo ID\n"
             "  Takes back journal entry ID where the records were not changed since.\n", false},
    {"forget", "forget RECORD [--yes]\n"
               "  For a user who asks to be removed: blanks every text and date of his record, sets\n"
               "  Deleted, and takes his old bytes out of every journal entry and every backup\n"
               "  USERBASE.BAK.*. It cannot be undone; without --yes only what it would do.\n", false},
    {"help", "help [COMMAND|fields]\n  A command's usage, or the field names.\n", false},
};
// clang-format on

void PrintFields() {
  std::printf("Field names, the same in list, show, export, import, set and change:\n"
              "  record                the record's place in the user base, from 1\n");
  for (const Column& c : ExportColumns()) {
    if (!c.field) continue;
    const char* kind = "";
    switch (c.field->kind) {
      case FieldKind::Text: kind = "text"; break;
      case FieldKind::Unsigned:
      case FieldKind::Signed: kind = "number"; break;
      case FieldKind::Date: kind = "date YYYY-MM-DD (empty: none)"; break;
      case FieldKind::Time: kind = "time HH:MM:SS"; break;
      case FieldKind::Flags:
        kind = std::strcmp(c.field->name, "user_flags") == 0 ? "user flag names" : "flags A-Z 1-6";
        break;
      case FieldKind::Bytes: break;
    }
    std::string size = c.field->kind == FieldKind::Text ? " of up to " + std::to_string(c.field->size) : "";
    std::printf("  %-22s%s%s\n", c.name, kind, size.c_str());
  }
  std::printf("User flag names (user_flags, --user-on, --user-off):\n ");
  for (int n = 0; n < 21; ++n) std::printf(" %s", UserFlagWords[n]);
  std::printf(" (bitN for the others)\n"
              "Flags are output in the 32-character form, a '-' for each clear flag; input takes\n"
              "that form or just the set letters. The password is never output nor imported.\n");
}

}  // namespace

const char* CliUsage(const std::string& command) {
  for (const Usage& u : Usages)
    if (command == u.name) return u.text;
  return nullptr;
}

int CliHelp(const CliArgs& args) {
  if (args.size() > 1) return CliFail("help takes one command name or 'fields'", ExitUsage);
  if (args.empty()) {
    std::printf("Commands: torvex --system DIR COMMAND [ARGS]; torvex help COMMAND for one.\n\n");
    for (const Usage& u : Usages) std::printf("  %s", u.text);
    std::printf("\n%s", FilterText);
    std::printf("\n%s", ReasonText);
    return 0;
  }
  if (args[0] == "fields") {
    PrintFields();
    return 0;
  }
  for (const Usage& u : Usages) {
    if (args[0] != u.name) continue;
    std::printf("Usage: torvex --system DIR %s", u.text);
    if (u.filter) std::printf("\n%s", FilterText);
    if (CommandStores(u.name)) std::printf("\n%s", ReasonText);
    return 0;
  }
  return CliFail("no command '" + args[0] + "' (see torvex help)", ExitUsage);
}
