// The program's command words: `torvex --system DIR COMMAND [ARGS]` runs one
// of these on the system directory instead of the editor. Record numbers on
// the command line count from 1, as on the screens.
#pragma once
#include <string>
#include <vector>

struct Options;

// Exit statuses of the commands beyond 0 (done).
constexpr int CommandFailed = 1;    // it could not be done; one line on stderr says why
constexpr int CommandBadUsage = 2;  // wrong arguments
constexpr int CommandLeftSome = 5;  // undo: records changed since were left as they are

struct ProgramCommand {
  const char* name;
  const char* usage;  // its arguments, for the messages
  int (*run)(const Options& options, const std::vector<std::string>& args);
};

// The command of that name, or null.
const ProgramCommand* FindProgramCommand(const std::string& name);
// Runs options.command (its first word names it). The exit status.
int RunProgramCommand(const Options& options);
