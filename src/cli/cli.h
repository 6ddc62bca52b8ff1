// The command line's commands over the user base (torvex --system DIR
// COMMAND ...). Each takes the host's settings and its own arguments and
// returns the program's exit status (host/services/services.h).
#pragma once
#include <string>
#include <vector>

struct HostSettings;
using CliArgs = std::vector<std::string>;

int CliList(const HostSettings& s, const CliArgs& args);
int CliShow(const HostSettings& s, const CliArgs& args);
int CliFind(const HostSettings& s, const CliArgs& args);
int CliOnline(const HostSettings& s, const CliArgs& args);
int CliExport(const HostSettings& s, const CliArgs& args);
int CliImport(const HostSettings& s, const CliArgs& args);
int CliSet(const HostSettings& s, const CliArgs& args);
int CliChange(const HostSettings& s, const CliArgs& args);
int CliDelete(const HostSettings& s, const CliArgs& args);
int CliUndelete(const HostSettings& s, const CliArgs& args);
int CliPurge(const HostSettings& s, const CliArgs& args);
int CliCheck(const HostSettings& s, const CliArgs& args);
int CliPassword(const HostSettings& s, const CliArgs& args);
int CliHistory(const HostSettings& s, const CliArgs& args);
int CliUndo(const HostSettings& s, const CliArgs& args);
int CliForget(const HostSettings& s, const CliArgs& args);
int CliStats(const HostSettings& s, const CliArgs& args);
int CliValidate(const HostSettings& s, const CliArgs& args);
int CliInactive(const HostSettings& s, const CliArgs& args);
int CliExpiring(const HostSettings& s, const CliArgs& args);
int CliDigest(const HostSettings& s, const CliArgs& args);

// What help says of a command: a row of the program's command table.
struct CommandHelp {
  const char* name;
  const char* usage;  // its arguments: "[FILTER] [--yes]"
  const char* help;   // what it does, lines of two-space indent
  bool filter;        // takes the filter's options
};
// The program's commands, for help and the commands' own --help.
void CliUseCommands(std::vector<CommandHelp> commands);
// help [COMMAND|fields]: needs no system directory (but for the template
// names that help --words templates lists, from systemDir).
int CliHelp(const CliArgs& args, const std::string& systemDir);
// "Usage: torvex --system DIR COMMAND USAGE" and what it does, on stdout.
void CliPrintUsage(const std::string& command);
