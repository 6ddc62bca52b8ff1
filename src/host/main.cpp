// The host's program: runs TORVEX on the sysop's own terminal, or writes the
// demo system directory.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "host/backend.h"
#include "host/console.h"
#include "host/demo.h"
#include "host/options.h"

namespace {

int Fail(const std::string& message, int status) {
  std::fprintf(stderr, "torvex: %s\n", message.c_str());
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  std::string error;
  if (!ParseOptions(argc, argv, options, error)) return Fail(error, 2);
  if (options.help) {
    std::fputs(UsageText, stdout);
    return 0;
  }
  if (!options.makeDemo.empty()) {
    if (!MakeDemo(options.makeDemo, error)) return Fail(error, 1);
    std::printf("torvex: demo system directory written to %s\n", options.makeDemo.c_str());
    return 0;
  }
  // The user base is checked first, so that bad start-up input is reported
  // the same way with or without a terminal.
  if (!HostOpen(options.settings, error)) return Fail(error, 1);
  if (!ConsoleStart(STDIN_FILENO, STDOUT_FILENO, LocaleIsUtf8(), error)) {
    HostClose();
    return Fail(error, 1);
  }
  int status = HostRun();
  ConsoleStop();
  HostClose();
  // A run ended by a signal ends the program by it too, once cleaned up.
  if (int sig = ConsoleEndSignal()) {
    signal(sig, SIG_DFL);
    raise(sig);
  }
  return status;
}
