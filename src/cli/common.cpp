#include "cli/common.h"

#include <cstdio>

#include "cli/codec.h"
#include "cli/output.h"
#include "host/services/services.h"

int CommandArguments(const char* command, const CliArgs& args, std::vector<OptionSpec> specs, bool filter,
                     Arguments& out) {
  specs.push_back({"--help", false});
  if (filter) specs.insert(specs.end(), FilterOptions().begin(), FilterOptions().end());
  std::string error;
  if (!ParseArguments(args, specs, out, error))
    return CliFail(std::string(command) + ": " + error + " (see torvex help " + command + ")", ExitUsage);
  if (out.Has("--help")) {
    CliPrintUsage(command);
    return 0;
  }
  if (filter && !BuildFilter(out, error)) return CliFail(std::string(command) + ": " + error, ExitUsage);
  return -1;
}

std::string Counted(int count, const char* noun) {
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

std::string ChangedFieldsText(const UserRecord& a, const UserRecord& b, int32_t number) {
  std::string out;
  for (const Column& c : ExportColumns()) {
    if (!c.field || !FieldDiffers(a, b, *c.field)) continue;
    out += std::string(out.empty() ? "" : ", ") + c.name + " " + TerminalSafe(EncodeField(a, number, c).text) +
           " -> " + TerminalSafe(EncodeField(b, number, c).text);
  }
  return out;
}

OpenBase::OpenBase(const HostSettings& s) : status(CliOpen(s)) {}
OpenBase::~OpenBase() {
  if (status == 0) CliClose();
}
