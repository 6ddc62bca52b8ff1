#include "cli/common.h"

#include <cstdio>

#include "host/services/services.h"

int CommandArguments(const char* command, const CliArgs& args, std::vector<OptionSpec> specs, bool filter,
                     Arguments& out) {
  specs.push_back({"--help", false});
  if (filter) specs.insert(specs.end(), FilterOptions().begin(), FilterOptions().end());
  std::string error;
  if (!ParseArguments(args, specs, out, error))
    return CliFail(std::string(command) + ": " + error + " (see torvex help " + command + ")", ExitUsage);
  if (out.Has("--help")) {
    std::printf("Usage: torvex --system DIR %s", CliUsage(command));
    return 0;
  }
  if (filter && !BuildFilter(out, error)) return CliFail(std::string(command) + ": " + error, ExitUsage);
  return -1;
}

std::string Counted(int count, const char* noun) {
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

OpenBase::OpenBase(const HostSettings& s) : status(CliOpen(s)) {}
OpenBase::~OpenBase() {
  if (status == 0) CliClose();
}
