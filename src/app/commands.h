// The program's command words: `torvex --system DIR COMMAND [ARGS]` runs one
// of these on the system directory instead of the editor. Record numbers on
// the command line count from 1, as on the screens.
#pragma once
#include <string>
#include <vector>

struct Options;

// The commands exit with the program's statuses (host/services/services.h):
// 0 done, 1 usage, 2 nothing matched, 3 refused, 4 a file error, 5 done in part.

struct ProgramCommand {
  const char* name;
  const char* usage;  // its arguments: "[FILTER] [--yes]"
  const char* help;   // what it does, lines of two-space indent
  bool filter;        // takes the filter's options
  int (*run)(const Options& options, const std::vector<std::string>& args);
};

// The command of that name, or null.
const ProgramCommand* FindProgramCommand(const std::string& name);
// Runs options.command (its first word names it). The exit status.
int RunProgramCommand(const Options& options);
