/*
 * Prints the command help and the word lists for shell completion, both from one table of command
 * descriptions. CliUseCommands fills that table and has to run first, for until then every command
 * is unknown and the lists are empty. CliHelp sorts out what was asked for: word lists, the
 * overall listing, the field names or a single command. CliPrintUsage serves that last case and
 * can be called by itself; it adds the filter and reason texts according to the command's own
 * traits.
 */
#include <cstdio>
#include <cstring>
#include <set>

#include "cli/access.h"
#include "cli/cli.h"
#include "cli/codec.h"
#include "cli/common.h"
#include "cli/select.h"
#include "formats/template.h"
#include "host/services/services.h"
#include "host/store/files.h"

namespace {

// Find returns pointers into this vector, so they hold only until CliUseCommands replaces it.
std::vector<CommandHelp> commands;

// Written by hand, while completion takes its words from FilterOptions(): a new criterion has to
// be added in both places.
constexpr const char* FilterText =
    "Filter (every criterion given must hold, as in the editor's global change):\n"
    "  --level N | --level-max N | --level-min N | --level-between LOW-HIGH\n"
    "  --country TEXT  --state TEXT  --city TEXT  --language TEXT   (the whole field, either case)\n"
    "  --sex unknown|male|female   --log-level friend|normal|suspicious|extensive\n"
    "  --access-on FLAGS  --access-off FLAGS   (letters A-Z and digits 1-6)\n"
    "  --user-on NAMES  --user-off NAMES       (user flag names, comma-separated)\n"
    "  --exp-date DATE | --exp-on-or-before DATE | --exp-on-or-after DATE | --no-exp-date\n"
    "  --last-call-before DATE  --last-call-after DATE | --never-called\n"
    "  --first-call-before DATE  --first-call-after DATE   (strictly before or after)\n"
    "  --deleted | --not-deleted   --text TEXT (in one of the 13 searched fields)\n"
    "  --record RECORD   (repeatable: only these users, by number or name)\n"
    "A DATE is YYYY-MM-DD, or Nd (N days before today) or +Nd (after it). A date\n"
    "criterion never meets an empty date: --no-exp-date and --never-called ask for those.\n";

// The commands named here are plain text; whether a command's help shows this paragraph is decided
// by CommandStores.
constexpr const char* ReasonText =
    "Every command that stores (set, change, validate, delete, undelete, import, password, undo,\n"
    "forget) takes --reason TEXT: its journal entry keeps it beside the Unix user who ran it.\n";

// The match is exact, case included, and null means there is no such command.
const CommandHelp* Find(const std::string& name) {
  for (const CommandHelp& c : commands)
    if (name == c.name) return &c;
  return nullptr;
}

void PrintFields() {
  std::printf("Field names, the same in list, show, export, import, set and change:\n"
              "  record                the record's place in the user base, from 1\n"
              "  record_no             the number stored in the record itself, from 0 (check says\n"
              "                        when it is not its place minus one)\n");
  for (const Column& c : ExportColumns()) {
    // The record column has no field behind it, and both it and record_no are already explained in
    // the text above.
    if (!c.field || std::strcmp(c.name, "record_no") == 0) continue;
    std::string kind;
    switch (c.field->kind) {
      case FieldKind::Text: kind = "text of up to " + std::to_string(c.field->size); break;
      case FieldKind::Unsigned:
      case FieldKind::Signed: kind = "number"; break;
      case FieldKind::Date: kind = "date YYYY-MM-DD (empty: none)"; break;
      case FieldKind::Time: kind = "time HH:MM:SS"; break;
      case FieldKind::Flags:
        kind = std::strcmp(c.field->name, "user_flags") == 0 ? "user flag names" : "flags A-Z 1-6";
        break;
      case FieldKind::Bytes: break;
    }
    // A field with named values shows them in place of the kind found above. Three names give "a,
    // b, c (or 0 to 2)", as the numbers count from zero.
    if (const NamedValues* names = FieldNames(*c.field)) {
      kind.clear();
      for (int n = 0; n < names->count; ++n) kind += std::string(n ? ", " : "") + names->names[n];
      kind += " (or 0 to " + std::to_string(names->count - 1) + ")";
    }
    std::printf("  %-22s%s\n", c.name, kind.c_str());
  }
  std::printf("User flag names (user_flags, --user-on, --user-off):\n ");
  // The bound is fixed, so UserFlagNames must have at least 21 entries, and a name added after
  // those is not listed until it is raised.
  for (int n = 0; n < 21; ++n) std::printf(" %s", UserFlagNames[n].word);
  std::printf(" (bitN for the others)\n"
              "Flags are output in the 32-character form, a '-' for each clear flag; input takes\n"
              "that form or just the set letters. user_flags is an array in JSON (a comma-separated\n"
              "text is taken too). The password is never output nor imported.\n");
}

// help --words WHAT: words one a line, for the shell's completion.
int PrintWords(const CliArgs& args, const std::string& systemDir) {
  // args[0] is "--words" itself. Without a word after it, what is empty and ends in the usage
  // error below.
  const std::string what = args.size() > 1 ? args[1] : "";
  if (what == "commands") {
    for (const CommandHelp& c : commands) std::printf("%s\n", c.name);
  } else if (what == "fields") {
    for (const Column& c : ExportColumns()) std::printf("%s\n", c.name);
  } else if (what == "options" && args.size() == 3 && Find(args[2])) {
    const CommandHelp& c = *Find(args[2]);
    // A set, since a usage may name an option more than once and the sources below may overlap; it
    // also puts the words in order.
    std::set<std::string> words{"--help"};
    // The options its usage names: "--" and the letters and dashes after it.
    std::string usage = c.usage;
    // In "RECORD [--yes]" at is 8 and end is 13, the bracket, which gives "--yes". An option that
    // ends the text leaves end at npos, and substr then stops at the end of the string.
    for (size_t at = usage.find("--"); at != std::string::npos; at = usage.find("--", at + 2)) {
      size_t end = usage.find_first_not_of("abcdefghijklmnopqrstuvwxyz-", at + 2);
      words.insert(usage.substr(at, end - at));
    }
    if (c.filter)
      for (const OptionSpec& o : FilterOptions()) words.insert(o.name);
    // Added by the same test that prints ReasonText, so a command's usage need not mention
    // --reason.
    if (CommandStores(c.name)) words.insert("--reason");
    for (const std::string& w : words) std::printf("%s\n", w.c_str());
  } else if (what == "templates") {
    std::string bytes;
    // Without a system directory no file is read: nothing is printed and the result is still 0, so
    // completion just offers no words.
    if (!systemDir.empty()) ReadWholeFile(ResolveCase(WithSlash(systemDir), "TEMPLATE.PB"), bytes);
    // Whole records only: a shorter piece at the end of the file is left out.
    for (size_t at = 0; at + TemplateRecordSize <= bytes.size(); at += TemplateRecordSize)
      std::printf("%s\n", FromCp437(bytes.data() + at, strnlen(bytes.data() + at, 61)).c_str());
  } else {
    // Reached for options too, when the command is missing or unknown.
    return CliFail("help --words takes commands, fields, templates or options COMMAND", ExitUsage);
  }
  return 0;
}

}  // namespace

void CliUseCommands(std::vector<CommandHelp> list) { commands = std::move(list); }

void CliPrintUsage(const std::string& command) {
  const CommandHelp* c = Find(command);
  // An unknown command prints nothing here, so a caller that wants an error must check the name
  // first, as CliHelp does.
  if (!c) return;
  // The help text is printed as it stands and has to bring its own line end; the "\n" before each
  // text below then makes a blank line.
  std::printf("Usage: torvex --system DIR %s%s%s\n%s", c->name, *c->usage ? " " : "", c->usage, c->help);
  if (c->filter) std::printf("\n%s", FilterText);
  if (CommandStores(c->name)) std::printf("\n%s", ReasonText);
}

int CliHelp(const CliArgs& args, const std::string& systemDir) {
  // Comes before the count check, because --words takes more arguments than the one allowed there.
  if (!args.empty() && args[0] == "--words") return PrintWords(args, systemDir);
  if (args.size() > 1) return CliFail("help takes one command name or 'fields'", ExitUsage);
  if (args.empty()) {
    std::printf("Commands: torvex --system DIR COMMAND [ARGS]; torvex help COMMAND for one.\n\n");
    for (const CommandHelp& c : commands) std::printf("  %s%s%s\n%s", c.name, *c.usage ? " " : "", c.usage, c.help);
    std::printf("\n%s", FilterText);
    std::printf("\n%s", ReasonText);
    return 0;
  }
  // Tested before the command table, so a command called "fields" could not be reached through
  // help.
  if (args[0] == "fields") {
    PrintFields();
    return 0;
  }
  if (!Find(args[0])) return CliFail("no command '" + args[0] + "' (see torvex help)", ExitUsage);
  CliPrintUsage(args[0]);
  return 0;
}
