/*
 * Gives commands the steps around their own work: parsing arguments, opening the base, and turning
 * counts, times and record changes into text. CommandArguments comes first. It parses against the
 * command's options plus the shared ones, and for a storing command it also passes the reason and
 * the quoted command line to HostEntryNote, so it must have returned -1 before anything is stored.
 * The command then constructs an OpenBase and goes on only when its status is 0.
 */
#include "cli/common.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "cli/codec.h"
#include "cli/output.h"
#include "host/host.h"
#include "host/services/services.h"

namespace {

// The commands that store take --reason, which their journal entries keep.
constexpr const char* StoreCommands[] = {"set",      "change",   "delete", "undelete", "import",
                                         "password", "validate", "undo",   "forget",   "inactive"};

// A word as a shell would take it back.
std::string Quoted(const std::string& word) {
  // An empty word fails this test on purpose: left bare it would vanish from the line, so it comes
  // out as ''.
  if (!word.empty() && word.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
                                              "-_=.,/:+@%") == std::string::npos)
    return word;
  std::string out = "'";
  // No escape works inside single quotes, so a quote closes the string, adds an escaped quote and
  // opens it again: it's becomes 'it'\''s'.
  for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace

bool CommandStores(const char* command) {
  for (const char* c : StoreCommands)
    if (std::strcmp(c, command) == 0) return true;
  return false;
}

std::string CommandLineText(const char* command, const CliArgs& args) {
  std::string text = command;
  for (size_t i = 0; i < args.size(); ++i) {
    // Words after -- are operands, so a --reason among them is kept.
    if (args[i] == "--") {
      for (; i < args.size(); ++i) text += " " + Quoted(args[i]);
      break;
    }
    // Skips the option here and its text by the loop's own step; the --reason=text form is a
    // single word and is dropped below.
    if (args[i] == "--reason") {
      ++i;
      continue;
    }
    if (args[i].rfind("--reason=", 0) == 0) continue;
    text += " " + Quoted(args[i]);
  }
  return text;
}

bool ReasonOf(const Arguments& a, std::string& reason, std::string& error) {
  reason = a.Value("--reason");
  if (!a.Has("--reason")) return true;
  if (reason.empty() || reason.size() > ReasonMost) {
    error = "--reason takes a text of 1 to " + std::to_string(ReasonMost) + " bytes";
    return false;
  }
  return true;
}

int CommandArguments(const char* command, const CliArgs& args, std::vector<OptionSpec> specs, bool filter,
                     Arguments& out) {
  specs.push_back({"--help", false});
  bool store = CommandStores(command);
  if (store) specs.push_back({"--reason", true});
  if (filter) specs.insert(specs.end(), FilterOptions().begin(), FilterOptions().end());
  std::string error;
  if (!ParseArguments(args, specs, out, error))
    return CliFail(std::string(command) + ": " + error + " (see torvex help " + command + ")", ExitUsage);
  // Help is answered before the filter and the reason are checked, so a bad value there does not
  // hide it.
  if (out.Has("--help")) {
    CliPrintUsage(command);
    return 0;
  }
  if (filter && !BuildFilter(out, error)) return CliFail(std::string(command) + ": " + error, ExitUsage);
  if (store) {
    std::string reason;
    if (!ReasonOf(out, reason, error)) return CliFail(std::string(command) + ": " + error, ExitUsage);
    HostEntryNote(-1, reason, CommandLineText(command, args));
  }
  return -1;
}

std::string LocalTimeText(int64_t time, const char* format) {
  time_t when = static_cast<time_t>(time);
  tm local{};
  localtime_r(&when, &local);
  // The expanded format must fit in 47 characters and the closing NUL.
  char text[48];
  strftime(text, sizeof text, format, &local);
  return text;
}

std::string Counted(int count, const char* noun) {
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

std::string ChangedFieldsText(const UserRecord& a, const UserRecord& b, int32_t number) {
  std::string out;
  for (const Column& c : ExportColumns()) {
    // The "record" column has no field and is passed over.
    if (!c.field || !FieldDiffers(a, b, *c.field)) continue;
    out += std::string(out.empty() ? "" : ", ") + c.name + " " + TerminalSafe(EncodeField(a, number, c).text) +
           " -> " + TerminalSafe(EncodeField(b, number, c).text);
  }
  return out;
}

OpenBase::OpenBase(const HostSettings& s) : status(CliOpen(s)) {}
OpenBase::~OpenBase() {
  // Closes only what was opened: a failed CliOpen leaves a status other than 0.
  if (status == 0) CliClose();
}
