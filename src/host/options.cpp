/*
 * Turns the command line into an Options value and holds the usage text. ParseOptions walks the
 * arguments once from left to right, splits each into a name and a value, checks the name against
 * a fixed list and stores the value, passing numeric ones through ParseNumber. The first bad
 * argument ends the walk with a message in error, leaving the options read before it already
 * stored. A repeated option keeps its last value.
 */
#include "host/options.h"

#include <string>

const char* const UsageText =
    "Usage: torvex --system DIR [options]\n"
    "       torvex --make-demo DIR\n"
    "\n"
    "Edits the user records of a ProBoard-style BBS on the local terminal.\n"
    "\n"
    "  --system DIR     the BBS system directory, holding USERBASE.DAT\n"
    "  --user N         the logged-in caller: user record N, from 0 (default 0)\n"
    "  --start N        the record the editor opens with (default: the caller's)\n"
    "  --nodes N        the number of nodes in ONLINE.PRO (default 4)\n"
    "  --msgpath DIR    the validation message files (default SYSTEM/MSGS/)\n"
    "  --msgbase DIR    the host's message base (default SYSTEM/MSGBASE/)\n"
    "  --tmppath DIR    where the message text MSGTMP is made (default: a\n"
    "                   private directory for the run, removed at exit)\n"
    "  --make-demo DIR  write a demo system directory into DIR and stop\n"
    "  --help           show this text\n";

namespace {

// Record numbers and counts: plain decimal digits, nothing else.
bool ParseNumber(const std::string& option, const std::string& text, int& value, std::string& error) {
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) {
    // Chooses the message: 1234567890 is all digits but ten long, so it is too large, while -1 or
    // 4x is not a number.
    bool digits = !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
    error = option + (digits ? " " + text + " is too large" : " needs a number, not '" + text + "'");
    return false;
  }
  // At most nine digits get here, so the largest value is 999999999, which fits a 32-bit int and
  // stoi cannot throw.
  value = std::stoi(text);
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
    if (arg.rfind("--", 0) != 0) {
      error = "unexpected argument '" + arg + "' (see torvex --help)";
      return false;
    }
    // Both "--option value" and "--option=value".
    std::string name = arg, value;
    bool inlineValue = false;
    // Only the first '=' splits, so --msgpath=a=b gives the value a=b.
    if (size_t eq = arg.find('='); eq != std::string::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
      inlineValue = true;
    }
    static const char* const known[] = {"--system", "--user",    "--start",   "--nodes",
                                        "--msgpath", "--msgbase", "--tmppath", "--make-demo"};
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
      // The next argument is taken whatever it looks like: --system --user makes --user the
      // directory. Advancing i keeps the loop from reading it again as an option.
      value = argv[++i];
    }
    // Catches both --user= and an empty quoted argument.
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
      ok = ParseNumber(name, value, s.user, error);
    } else if (name == "--start") {
      ok = ParseNumber(name, value, s.start, error);
    } else if (name == "--nodes") {
      ok = ParseNumber(name, value, s.nodes, error);
    } else if (name == "--msgpath") {
      s.msgPath = value;
    } else if (name == "--msgbase") {
      s.msgBase = value;
    } else if (name == "--tmppath") {
      s.tmpPath = value;
    } else {
      // Only --make-demo is left here, because the known list has turned away other names; a name
      // added there needs its own branch above.
      o.makeDemo = value;
    }
    if (!ok) return false;
  }
  // Checked after the loop because options may come in any order.
  if (!o.help && o.makeDemo.empty() && !haveSystem) {
    error = "no system directory given: use --system DIR (see torvex --help)";
    return false;
  }
  return true;
}
