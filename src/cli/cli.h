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
// help [COMMAND|fields]: needs no system directory.
int CliHelp(const CliArgs& args);
// The usage of one command, as help COMMAND prints it; null when unknown.
const char* CliUsage(const std::string& command);
