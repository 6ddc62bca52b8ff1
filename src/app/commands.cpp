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

int Help(const Options&, const std::vector<std::string>& args) { return CliHelp(args); }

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
    {"history", "[RECORD]", OnBase<CliHistory>},
    {"undo", "ID", OnBase<CliUndo>},
    {"list", "[FILTER]", OnBase<CliList>},
    {"show", "RECORD", OnBase<CliShow>},
    {"find", "TEXT", OnBase<CliFind>},
    {"online", "", OnBase<CliOnline>},
    {"export", "[FILTER] --format csv|jsonl", OnBase<CliExport>},
    {"import", "FILE", OnBase<CliImport>},
    {"set", "RECORD FIELD=VALUE...", OnBase<CliSet>},
    {"change", "[FILTER] FIELD ACTION VALUE", OnBase<CliChange>},
    {"delete", "[FILTER]", OnBase<CliDelete>},
    {"undelete", "[FILTER]", OnBase<CliUndelete>},
    {"purge", "", OnBase<CliPurge>},
    {"check", "", OnBase<CliCheck>},
    {"password", "RECORD", OnBase<CliPassword>},
    {"forget", "RECORD", OnBase<CliForget>},
    {"help", "[COMMAND|fields]", Help},
};
// clang-format on

}  // namespace

const ProgramCommand* FindProgramCommand(const std::string& name) {
  for (const ProgramCommand& c : Commands)
    if (name == c.name) return &c;
  return nullptr;
}

int RunProgramCommand(const Options& o) {
  const ProgramCommand* c = o.command.empty() ? nullptr : FindProgramCommand(o.command[0]);
  if (!c) return Fail("unknown command (see torvex --help)", ExitUsage);
  std::vector<std::string> args(o.command.begin() + 1, o.command.end());
  if (c->run != Help && AskedForHelp(args)) return CliHelp({c->name});
  if (c->run != Help && o.settings.systemDir.empty())
    return Fail(std::string(c->name) + " needs --system DIR before it (see torvex help " + c->name + ")",
                ExitUsage);
  return c->run(o, args);
}
