// password RECORD: the new password from the terminal without echo, or a
// line of standard input; never from the command line.
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iterator>

#include "cli/codec.h"
#include "cli/common.h"
#include "host/services/services.h"
#include "record/edit_state.h"
#include "record/guard.h"

namespace {

bool ReadLine(std::string& line) {
  line.clear();
  char c;
  while (read(STDIN_FILENO, &c, 1) == 1) {
    if (c == '\n') return true;
    line += c;
  }
  return !line.empty();
}

// The terminal as it was before echo was turned off, put back on every way
// out: the end of the line, an error, and the signals that end the command
// (Ctrl-C, Ctrl-Backslash, a hang-up, a kill), which then end it as they
// would have.
termios shownTerminal;
constexpr int EndingSignals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};

void RestoreTerminal() { tcsetattr(STDIN_FILENO, TCSAFLUSH, &shownTerminal); }

// Async-signal-safe; the signal raised again ends the run once this returns.
void EndBySignal(int sig) {
  RestoreTerminal();
  signal(sig, SIG_DFL);
  raise(sig);
}

// Echo off while the line is typed, and back as it was after.
bool ReadSecret(const char* prompt, std::string& line) {
  if (tcgetattr(STDIN_FILENO, &shownTerminal) != 0) return false;
  struct sigaction before[std::size(EndingSignals)];
  struct sigaction ending = {};
  ending.sa_handler = EndBySignal;
  sigemptyset(&ending.sa_mask);
  for (int sig : EndingSignals) sigaddset(&ending.sa_mask, sig);
  for (size_t i = 0; i < std::size(EndingSignals); ++i) {
    sigaction(EndingSignals[i], nullptr, &before[i]);
    if (before[i].sa_handler != SIG_IGN) sigaction(EndingSignals[i], &ending, nullptr);  // nohup stays nohup
  }
  termios quiet = shownTerminal;
  quiet.c_lflag &= ~tcflag_t(ECHO);
  quiet.c_lflag |= ECHONL;
  // Echo goes off before the prompt shows: nothing typed after it is echoed.
  tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  std::fputs(prompt, stderr);
  std::fflush(stderr);
  bool ok = ReadLine(line);
  RestoreTerminal();
  for (size_t i = 0; i < std::size(EndingSignals); ++i) sigaction(EndingSignals[i], &before[i], nullptr);
  return ok;
}

struct Change {
  std::string bytes;
  bool online = false;
};

bool SetPassword(UserRecord& record, void* context) {
  Change& c = *static_cast<Change*>(context);
  if (IsUserOnlineAsRead(record)) {
    c.online = true;
    return false;
  }
  std::memset(record.Password, 0, sizeof record.Password);
  std::memcpy(record.Password, c.bytes.data(), c.bytes.size());
  return true;
}

}  // namespace

int CliPassword(const HostSettings& s, const CliArgs& args) {
  Arguments a;
  if (int st = CommandArguments("password", args, {}, false, a); st >= 0) return st;
  if (a.words.size() != 1)
    return CliFail("password takes one record; the password itself is typed, never given here", ExitUsage);
  OpenBase base(s);
  if (base.status) return base.status;
  int32_t number = 0;
  if (int status = ResolveRecord(a.words[0], number)) return status;
  std::string line, again;
  if (isatty(STDIN_FILENO)) {
    if (!ReadSecret("New password: ", line) || !ReadSecret("Again: ", again))
      return CliFail("no password was typed: nothing was changed", ExitUsage);
    if (line != again) return CliFail("the two passwords differ: nothing was changed", ExitUsage);
  } else if (!ReadLine(line)) {
    return CliFail("no password on standard input: nothing was changed", ExitUsage);
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  Change c;
  std::string error;
  if (!ToCp437(line, c.bytes, error)) return CliFail("the password: " + error, ExitUsage);
  if (c.bytes.empty() || c.bytes.size() >= sizeof(UserRecord::Password))
    return CliFail("a password has 1 to " + std::to_string(sizeof(UserRecord::Password) - 1) + " characters",
                   ExitUsage);
  if (CliReadOnly()) return CliFail("the user base is open for reading only: nothing was changed", ExitFileError);
  RefreshOnlineList();
  CliBeginEntry("password");
  std::string why;
  int32_t stored = CliUpdateUsers(number, 1, SetPassword, &c, why);
  CliEndEntry();
  if (stored < 0 || !why.empty()) return CliFail(why.empty() ? "the store failed" : why, ExitFileError);
  if (c.online) return CliFail("record " + a.words[0] + " is on line: the password was not changed", ExitRefused);
  std::printf("the password of record %d was changed\n", number + 1);
  return ExitNormal;
}
