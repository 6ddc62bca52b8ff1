// password RECORD: the new password from the terminal without echo, or a
// line of standard input; never from the command line.
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iostream>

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

// Echo off while the line is typed, and back as it was after.
bool ReadSecret(const char* prompt, std::string& line) {
  termios before{};
  tcgetattr(STDIN_FILENO, &before);
  termios quiet = before;
  quiet.c_lflag &= ~tcflag_t(ECHO);
  quiet.c_lflag |= ECHONL;
  std::fputs(prompt, stderr);
  std::fflush(stderr);
  tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  bool ok = ReadLine(line);
  tcsetattr(STDIN_FILENO, TCSAFLUSH, &before);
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
