#include "app/options.h"

#include "app/commands.h"

#include <string>

const char* const UsageText = "Usage: torvex --system DIR [options]\n"
                              "       torvex --system DIR COMMAND [ARGS]\n"
                              "       torvex --make-demo DIR\n"
                              "       torvex --version\n"
                              "\n"
                              "Edits the user records of a ProBoard-style BBS on the local terminal, or\n"
                              "as a door of a Linux BBS for a remote caller.\n"
                              "\n"
                              "  --system DIR     the BBS system directory, holding USERBASE.DAT\n"
                              "  --user N         the logged-in caller: user record N, from 1 (default 1)\n"
                              "  --start N        the record the editor opens with, from 1 (default: the\n"
                              "                   caller's own)\n"
                              "  --nodes N        the number of nodes in ONLINE.PRO (default 4)\n"
                              "  --msgpath DIR    the validation message files (default SYSTEM/MSGS/)\n"
                              "  --msgbase DIR    the host's message base (default SYSTEM/MSGBASE/)\n"
                              "  --tmppath DIR    where the message text MSGTMP is made (default: a\n"
                              "                   private directory for the run, removed at exit)\n"
                              "  --read-only      only browse: the user base is opened for reading\n"
                              "  --make-demo DIR  write a demo system directory into DIR and stop\n"
                              "  --version        print the version and stop\n"
                              "  --help           show this text\n"
                              "\n"
                              "As a door:\n"
                              "  --remote stdio   the caller is on standard input and output (the BBS\n"
                              "                   has spoken telnet already); nobody is local\n"
                              "  --door32 FILE    read the drop file DOOR32.SYS (either case of its\n"
                              "                   name): comm type 2 runs on the caller's telnet socket\n"
                              "                   named on its line 2, 0 runs on the local terminal; its\n"
                              "                   line 5 selects the caller's user record unless --user\n"
                              "                   is given. When TORVEX has a terminal of its own, the\n"
                              "                   sysop sees the caller's screen there and can type too\n"
                              "  --telnet         speak telnet on the remote stream (the default on\n"
                              "                   a DOOR32.SYS telnet socket)\n"
                              "  --remote-charset cp437|utf8\n"
                              "                   what the caller's terminal shows: raw CP437 for an\n"
                              "                   ANSI-BBS terminal (the default) or UTF-8\n"
                              "  --remote-keys bbs|vt\n"
                              "                   what the caller's byte 0x7F is: Delete, as ANSI-BBS\n"
                              "                   terminals send it (bbs, the default with cp437), or\n"
                              "                   Backspace, as Linux terminals send it (vt, the\n"
                              "                   default with utf8). Without it, a telnet client that\n"
                              "                   names its terminal type chooses\n"
                              "  --idle-minutes N end the run after N minutes without a key (default 10\n"
                              "                   for a remote caller, none on the local console; 0\n"
                              "                   switches it off; fractions such as 0.05 are taken)\n"
                              "\n"
                              "Commands (record numbers from 1, as on the screens):\n"
                              "  history [RECORD] the journal's entries, newest first; with RECORD only\n"
                              "                   those that changed it\n"
                              "  undo ID          take back journal entry ID where nobody changed the\n"
                              "                   records since (exit status 5 when some were left)\n"
                              "  list, show, find, online, stats, export, import, set, change,\n"
                              "  validate, delete, undelete, purge, check, password\n"
                              "                   the user base from the command line: torvex help lists\n"
                              "                   them, torvex help COMMAND gives one's options\n"
                              "\n"
                              "Exit status: 0 done, 1 usage error, 2 nothing matched, 3 refused (a user\n"
                              "on line, no --yes, over --max), 4 a file could not be read or written (a\n"
                              "fatal file error of a run too), 5 done in part.\n";

namespace {

// Record numbers and counts: plain decimal digits, nothing else.
bool ParseNumber(const std::string& option, const std::string& text, int& value, std::string& error) {
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) {
    bool digits = !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
    error = option + (digits ? " " + text + " is too large" : " needs a number, not '" + text + "'");
    return false;
  }
  value = std::stoi(text);
  return true;
}

// A record number as people count them, from 1 as on the screens, kept
// from 0 as the host counts.
bool ParseRecord(const std::string& option, const std::string& text, int& record, std::string& error) {
  int number = 0;
  if (!ParseNumber(option, text, number, error)) return false;
  if (number == 0) {
    error = option + " 0 is no record: records count from 1";
    return false;
  }
  record = number - 1;
  return true;
}

// Minutes with an optional decimal fraction, as milliseconds.
bool ParseMinutes(const std::string& option, const std::string& text, int64_t& ms, std::string& error) {
  size_t dot = text.find('.');
  std::string whole = text.substr(0, dot);
  std::string fraction = dot == std::string::npos ? "" : text.substr(dot + 1);
  bool digits = whole.find_first_not_of("0123456789") == std::string::npos &&
                fraction.find_first_not_of("0123456789") == std::string::npos &&
                !(whole.empty() && fraction.empty()) && !(dot != std::string::npos && fraction.empty());
  if (!digits) {
    error = option + " needs a number of minutes, not '" + text + "'";
    return false;
  }
  constexpr int64_t Largest = 71582;  // its milliseconds fit in 32 bits
  if (whole.size() > 5 || (!whole.empty() && std::stoll(whole) > Largest)) {
    error = option + " " + text + " is too large";
    return false;
  }
  // Thousandths of a minute are the finest step that matters.
  fraction = (fraction + "000").substr(0, 3);
  int64_t milli = (whole.empty() ? 0 : std::stoll(whole)) * 1000 + std::stoll(fraction);
  ms = milli * 60;
  if (ms == 0 && text.find_first_of("123456789") != std::string::npos) ms = 1;
  return true;
}

}  // namespace

bool ParseOptions(int argc, const char* const* argv, Options& o, std::string& error) {
  o = Options{};
  bool haveSystem = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      o.help = true;
      continue;
    }
    if (arg == "--version") {
      o.version = true;
      continue;
    }
    if (arg.rfind("--", 0) != 0) {
      // The first word that is not an option is a command; the rest is its.
      if (!FindProgramCommand(arg)) {
        error = "unexpected argument '" + arg + "' (see torvex --help)";
        return false;
      }
      // The system directory comes first; help and a command's --help need none.
      bool help = arg == "help";
      for (int k = i + 1; k < argc; ++k) help = help || std::string(argv[k]) == "--help";
      if (!haveSystem && !help) {
        error = arg + " needs --system DIR before it (see torvex help " + arg + ")";
        return false;
      }
      o.command.assign(argv + i, argv + argc);
      break;
    }
    if (arg == "--read-only") {
      o.settings.readOnly = true;
      continue;
    }
    // Both "--option value" and "--option=value".
    std::string name = arg, value;
    bool inlineValue = false;
    if (size_t eq = arg.find('='); eq != std::string::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
      inlineValue = true;
    }
    if (arg == "--telnet") {
      o.telnet = true;
      continue;
    }
    // clang-format off
    static const char* const known[] = {"--system",  "--user",    "--start",          "--nodes",
                                        "--msgpath", "--msgbase", "--tmppath",        "--make-demo",
                                        "--remote",  "--door32",  "--remote-charset", "--idle-minutes",
                                        "--remote-keys"};
    // clang-format on
    bool isKnown = false;
    for (const char* k : known) isKnown = isKnown || name == k;
    if (!isKnown) {
      error = "unknown option '" + name + "' (see torvex --help)";
      return false;
    }
    if (!inlineValue) {
      if (i + 1 >= argc) {
        error = name + " needs a value";
        return false;
      }
      value = argv[++i];
    }
    if (value.empty()) {
      error = name + " needs a value";
      return false;
    }
    HostSettings& s = o.settings;
    bool ok = true;
    if (name == "--system") {
      s.systemDir = value;
      haveSystem = true;
    } else if (name == "--user") {
      ok = ParseRecord(name, value, s.user, error);
      o.userGiven = true;
    } else if (name == "--start") {
      ok = ParseRecord(name, value, s.start, error);
    } else if (name == "--nodes") {
      ok = ParseNumber(name, value, s.nodes, error);
    } else if (name == "--msgpath") {
      s.msgPath = value;
    } else if (name == "--msgbase") {
      s.msgBase = value;
    } else if (name == "--tmppath") {
      s.tmpPath = value;
    } else if (name == "--remote") {
      o.remoteStdio = value == "stdio";
      if (!o.remoteStdio) {
        error = "--remote takes 'stdio', not '" + value + "'";
        return false;
      }
    } else if (name == "--door32") {
      o.door32 = value;
    } else if (name == "--remote-charset") {
      if (value != "cp437" && value != "utf8") {
        error = "--remote-charset takes cp437 or utf8, not '" + value + "'";
        return false;
      }
      o.remoteUtf8 = value == "utf8";
    } else if (name == "--remote-keys") {
      if (value != "bbs" && value != "vt") {
        error = "--remote-keys takes bbs or vt, not '" + value + "'";
        return false;
      }
      o.remoteKeys = value;
    } else if (name == "--idle-minutes") {
      ok = ParseMinutes(name, value, o.idleMs, error);
    } else {
      o.makeDemo = value;
    }
    if (!ok) return false;
  }
  if (o.remoteStdio && !o.door32.empty()) {
    error = "--remote and --door32 cannot be used together";
    return false;
  }
  if (o.telnet && !o.remoteStdio && o.door32.empty()) {
    error = "--telnet needs --remote stdio or --door32";
    return false;
  }
  if (!o.help && !o.version && o.makeDemo.empty() && !haveSystem && o.command.empty()) {
    error = "no system directory given: use --system DIR (see torvex --help)";
    return false;
  }
  return true;
}
