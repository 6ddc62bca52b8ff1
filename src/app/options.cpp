/*
 * Turns the command line into an Options structure and builds the help text from the same table
 * that drives the parsing. ParseOptions looks an argument up in OptionRows, settles its value and
 * hands it to the row's small parser, which stores it or puts one line into error. The first error
 * ends the parsing. Rules that span several options are tested after the loop, since options may
 * come in any order; a command word ends the loop and keeps the rest of the line for itself.
 */
#include "app/options.h"

#include "app/commands.h"

#include <string>

// What the program prints before and after its options.
constexpr char UsageHead[] = "Usage: torvex --system DIR [options]\n"
                             "       torvex --system DIR COMMAND [ARGS]\n"
                             "       torvex --make-demo DIR\n"
                             "       torvex --version\n"
                             "\n"
                             "Edits the user records of a ProBoard-style BBS on the local terminal, or\n"
                             "as a door of a Linux BBS for a remote caller.\n"
                             "\n";
// Fixed text, unlike the option list printed above it: a new command or a changed exit status has
// to be entered here by hand.
constexpr char UsageTail[] = "\n"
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
  // At most nine digits, so the largest value is 999999999, which fits an int and keeps std::stoi
  // from throwing. A sign, a space or an empty text is refused, and value then stays as it was.
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) {
    // Tells the two failures apart for the message: ten digits are "too large", while "12a" or
    // "-5" is "not a number".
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
  // Zero has to be caught before the subtraction, or it would become record -1. "1" gives 0, the
  // first record.
  if (number == 0) {
    error = option + " 0 is no record: records count from 1";
    return false;
  }
  record = number - 1;
  return true;
}

// Minutes with an optional decimal fraction, as milliseconds.
bool ParseMinutes(const std::string& option, const std::string& text, int64_t& ms, std::string& error) {
  // Without a dot, npos makes substr take the whole text. "1.5" splits into "1" and "5"; a second
  // dot lands in the fraction and fails the digit test.
  size_t dot = text.find('.');
  std::string whole = text.substr(0, dot);
  std::string fraction = dot == std::string::npos ? "" : text.substr(dot + 1);
  // One side of the dot may be missing, but only the left one: ".5" passes, while "5.", "." and an
  // empty text are refused.
  bool digits = whole.find_first_not_of("0123456789") == std::string::npos &&
                fraction.find_first_not_of("0123456789") == std::string::npos &&
                !(whole.empty() && fraction.empty()) && !(dot != std::string::npos && fraction.empty());
  if (!digits) {
    error = option + " needs a number of minutes, not '" + text + "'";
    return false;
  }
  constexpr int64_t Largest = 71582;  // its milliseconds fit in 32 bits
  // The length is tested first, so that std::stoll gets five digits at most and cannot throw on a
  // huge number.
  if (whole.size() > 5 || (!whole.empty() && std::stoll(whole) > Largest)) {
    error = option + " " + text + " is too large";
    return false;
  }
  // Thousandths of a minute are the finest step that matters.
  fraction = (fraction + "000").substr(0, 3);
  // Counts in thousandths of a minute, 60 ms apiece, to stay in whole numbers. "0.05" has its
  // fraction padded to "050", giving 50 and so 3000 ms; digits after the third are dropped.
  int64_t milli = (whole.empty() ? 0 : std::stoll(whole)) * 1000 + std::stoll(fraction);
  ms = milli * 60;
  // A tiny but nonzero time such as "0.0001" comes out as 0, which would switch the limit off. It
  // becomes 1 ms instead, so that only a written zero means no limit.
  if (ms == 0 && text.find_first_of("123456789") != std::string::npos) ms = 1;
  return true;
}

// Each option's parser: takes the value (empty for a switch) into the options.
using OptionParser = bool (*)(Options& o, const std::string& name, const std::string& value, std::string& error);

bool TakeSystem(Options& o, const std::string&, const std::string& v, std::string&) {
  o.settings.systemDir = v;
  return true;
}
// userGiven lets main keep this record instead of the one named by the drop file.
bool TakeUser(Options& o, const std::string& n, const std::string& v, std::string& e) {
  o.userGiven = true;
  return ParseRecord(n, v, o.settings.user, e);
}
bool TakeStart(Options& o, const std::string& n, const std::string& v, std::string& e) {
  return ParseRecord(n, v, o.settings.start, e);
}
bool TakeNodes(Options& o, const std::string& n, const std::string& v, std::string& e) {
  return ParseNumber(n, v, o.settings.nodes, e);
}
bool TakeMsgPath(Options& o, const std::string&, const std::string& v, std::string&) {
  o.settings.msgPath = v;
  return true;
}
bool TakeMsgBase(Options& o, const std::string&, const std::string& v, std::string&) {
  o.settings.msgBase = v;
  return true;
}
bool TakeTmpPath(Options& o, const std::string&, const std::string& v, std::string&) {
  o.settings.tmpPath = v;
  return true;
}
bool TakeReadOnly(Options& o, const std::string&, const std::string&, std::string&) {
  o.settings.readOnly = true;
  return true;
}
bool TakeMakeDemo(Options& o, const std::string&, const std::string& v, std::string&) {
  o.makeDemo = v;
  return true;
}
bool TakeJournalMax(Options& o, const std::string& n, const std::string& v, std::string& e) {
  if (!ParseNumber(n, v, o.journalMaxMb, e)) return false;
  // Zero is refused because main reads 0 as "not given". The upper bound, 2^20 MB, is 2^40 bytes
  // once main has shifted it in 64 bits.
  if (o.journalMaxMb >= 1 && o.journalMaxMb <= 1048576) return true;
  e = "--journal-max-mb takes 1 to 1048576 (MB)";
  return false;
}
bool TakeVersion(Options& o, const std::string&, const std::string&, std::string&) {
  o.version = true;
  return true;
}
bool TakeHelp(Options& o, const std::string&, const std::string&, std::string&) {
  o.help = true;
  return true;
}
bool TakeRemote(Options& o, const std::string&, const std::string& v, std::string& e) {
  o.remoteStdio = v == "stdio";
  if (!o.remoteStdio) e = "--remote takes 'stdio', not '" + v + "'";
  return o.remoteStdio;
}
bool TakeDoor32(Options& o, const std::string&, const std::string& v, std::string&) {
  o.door32 = v;
  return true;
}
bool TakeTelnet(Options& o, const std::string&, const std::string&, std::string&) {
  o.telnet = true;
  return true;
}
bool TakeCharset(Options& o, const std::string&, const std::string& v, std::string& e) {
  if (v != "cp437" && v != "utf8") {
    e = "--remote-charset takes cp437 or utf8, not '" + v + "'";
    return false;
  }
  o.remoteUtf8 = v == "utf8";
  return true;
}
// An option left out keeps remoteKeys empty, and main then goes by the character set and lets the
// terminal type decide.
bool TakeKeys(Options& o, const std::string&, const std::string& v, std::string& e) {
  if (v != "bbs" && v != "vt") {
    e = "--remote-keys takes bbs or vt, not '" + v + "'";
    return false;
  }
  o.remoteKeys = v;
  return true;
}
// Zero is a real setting here; main takes a negative idleMs as "not given" and uses the default
// for a remote caller.
bool TakeIdle(Options& o, const std::string& n, const std::string& v, std::string& e) {
  return ParseMinutes(n, v, o.idleMs, e);
}
bool TakeCallerCap(Options& o, const std::string&, const std::string&, std::string&) {
  o.settings.callerCap = true;
  return true;
}
// A minimum of 0 counts as given, since the later tests ask for minLevel >= 0.
bool TakeMinLevel(Options& o, const std::string& n, const std::string& v, std::string& e) {
  if (!ParseNumber(n, v, o.settings.minLevel, e)) return false;
  if (o.settings.minLevel <= 65535) return true;
  e = n + " " + v + " is too large: levels reach 65535";
  return false;
}

// One row serves both parsing and help, so an option added to the table is accepted and listed
// without further code.
struct OptionRow {
  const char* name;
  // Null also tells ParseOptions to leave the next argument alone and to refuse "--name=value".
  const char* value;  // what --help names the value; null for a switch
  // Affects the help's grouping only; parsing treats both kinds alike.
  bool door;          // listed under "As a door"
  OptionParser parse;
  const char* help;  // lines of the help text
};

// clang-format off
const OptionRow OptionRows[] = {
    {"--system", "DIR", false, TakeSystem, "the BBS system directory, holding USERBASE.DAT"},
    {"--user", "N", false, TakeUser, "the logged-in caller: user record N, from 1 (default 1)"},
    {"--start", "N", false, TakeStart, "the record the editor opens with, from 1 (default: the\ncaller's own)"},
    {"--nodes", "N", false, TakeNodes, "the number of nodes in ONLINE.PRO (default 4)"},
    {"--msgpath", "DIR", false, TakeMsgPath, "the validation message files (default SYSTEM/MSGS/)"},
    {"--msgbase", "DIR", false, TakeMsgBase, "the host's message base (default SYSTEM/MSGBASE/)"},
    {"--tmppath", "DIR", false, TakeTmpPath,
     "where the message text MSGTMP is made (default: a\nprivate directory for the run, removed at exit)"},
    {"--read-only", nullptr, false, TakeReadOnly, "only browse: the user base is opened for reading"},
    {"--make-demo", "DIR", false, TakeMakeDemo, "write a demo system directory into DIR and stop"},
    {"--journal-max-mb", "N", false, TakeJournalMax,
     "keep the newest journal entries within N MB (default\n256); entries being written or undone are kept"},
    {"--version", nullptr, false, TakeVersion, "print the version and stop"},
    {"--help", nullptr, false, TakeHelp, "show this text"},
    {"--remote", "stdio", true, TakeRemote,
     "the caller is on standard input and output (the BBS\nhas spoken telnet already); nobody is local"},
    {"--door32", "FILE", true, TakeDoor32,
     "read the drop file DOOR32.SYS (either case of its\nname): comm type 2 runs on the caller's telnet socket\n"
     "named on its line 2, 0 runs on the local terminal; its\nline 5 selects the caller's user record unless --user\n"
     "is given. When TORVEX has a terminal of its own, the\nsysop sees the caller's screen there and can type too"},
    {"--telnet", nullptr, true, TakeTelnet, "speak telnet on the remote stream (the default on\na DOOR32.SYS telnet socket)"},
    {"--remote-charset", "cp437|utf8", true, TakeCharset,
     "what the caller's terminal shows: raw CP437 for an\nANSI-BBS terminal (the default) or UTF-8"},
    {"--remote-keys", "bbs|vt", true, TakeKeys,
     "what the caller's byte 0x7F is: Delete, as ANSI-BBS\nterminals send it (bbs, the default with cp437), or\n"
     "Backspace, as Linux terminals send it (vt, the\ndefault with utf8). Without it, a telnet client that\n"
     "names its terminal type chooses"},
    {"--idle-minutes", "N", true, TakeIdle,
     "end the run after N minutes without a key (default 10\nfor a remote caller, none on the local console; 0\n"
     "switches it off; fractions such as 0.05 are taken)"},
    {"--caller-cap", nullptr, true, TakeCallerCap,
     "a co-sysop's run: users above the caller's level are\nshown read only, no level or access flag is given\n"
     "above his own, templates above them are not offered\nand the flag descriptions are not edited. His level:\n"
     "his record's, or DOOR32.SYS line 8 when lower"},
    {"--min-level", "N", true, TakeMinLevel,
     "refuse a caller whose level (as for --caller-cap) is\nbelow N: one line on stderr, exit status 3"},
};
// clang-format on

const OptionRow* FindOption(const std::string& name) {
  // The short form has no row of its own, so it borrows the long one's. Names must match in full;
  // abbreviations are not found.
  if (name == "-h") return FindOption("--help");
  for (const OptionRow& row : OptionRows)
    if (name == row.name) return &row;
  return nullptr;
}

// "  --name VALUE     help", the help's further lines under its first.
void AppendOptionHelp(std::string& out, const OptionRow& row) {
  // Help texts start after 19 characters. "  --user N" has 10 and gets 9 spaces; "  --idle-minutes
  // N" has 18 and just keeps one. Anything longer stands on its own line, with the help below it.
  constexpr size_t Column = 19;
  std::string left = std::string("  ") + row.name + (row.value ? std::string(" ") + row.value : "");
  if (left.size() + 1 > Column) out += left + "\n" + std::string(Column, ' ');
  else out += left + std::string(Column - left.size(), ' ');
  for (const char* p = row.help; *p; ++p) {
    out += *p;
    if (*p == '\n') out += std::string(Column, ' ');
  }
  out += '\n';
}

// Goes through the table twice to split it in two groups; within a group the rows keep their table
// order.
std::string MakeUsageText() {
  std::string out = UsageHead;
  for (const OptionRow& row : OptionRows)
    if (!row.door) AppendOptionHelp(out, row);
  out += "\nAs a door:\n";
  for (const OptionRow& row : OptionRows)
    if (row.door) AppendOptionHelp(out, row);
  return out + UsageTail;
}

}  // namespace

// Built before main runs. OptionRows holds only literals, flags and function addresses, so it is
// ready by then; initialisers in other source files cannot count on this string being set.
const std::string UsageText = MakeUsageText();

// Starts from fresh defaults, so nothing in o survives from before. When it returns false, o may
// be partly filled and should not be used. A repeated option overwrites the earlier one: "--user 3
// --user 5" leaves record 4, counted from 0.
bool ParseOptions(int argc, const char* const* argv, Options& o, std::string& error) {
  o = Options{};
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // A single dash, as in "-x", is not an option either: it is tried as a command and reported as
    // an unexpected argument.
    if (arg.rfind("--", 0) != 0 && arg != "-h") {
      // The first word that is not an option is a command; the rest is its.
      if (!FindProgramCommand(arg)) {
        error = "unexpected argument '" + arg + "' (see torvex --help)";
        return false;
      }
      // The system directory comes first; help and a command's --help need none.
      bool help = arg == "help";
      // Looks ahead through the command's own words, because "--help" may stand anywhere among
      // them.
      for (int k = i + 1; k < argc; ++k) help = help || std::string(argv[k]) == "--help";
      if (o.settings.systemDir.empty() && !help) {
        error = arg + " needs --system DIR before it (see torvex help " + arg + ")";
        return false;
      }
      // The command's name stays in front as command[0], which the error about the caller's limits
      // below relies on. Host options written after it are not parsed here.
      o.command.assign(argv + i, argv + argc);
      break;
    }
    // Both "--option value" and "--option=value".
    std::string name = arg, value;
    // Kept apart from value, since "--system=" has an inline value that is empty and must not take
    // the next argument.
    bool inlineValue = false;
    // Splits at the first equals sign only, so "--system=a=b" names the directory "a=b".
    if (size_t eq = arg.find('='); eq != std::string::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
      inlineValue = true;
    }
    const OptionRow* row = FindOption(name);
    if (!row || (!row->value && inlineValue)) {
      error = "unknown option '" + name + "' (see torvex --help)";
      return false;
    }
    if (row->value && !inlineValue) {
      if (i + 1 >= argc) {
        error = name + " needs a value";
        return false;
      }
      // Takes the next argument whatever it looks like, even with leading dashes, and steps past
      // it so that the loop does not read it as an option.
      value = argv[++i];
    }
    // Refusing empty values lets an empty systemDir, door32, makeDemo or remoteKeys mean "not
    // given" in the tests below and in main.
    if (row->value && value.empty()) {
      error = name + " needs a value";
      return false;
    }
    if (!row->parse(o, name, value, error)) return false;
  }
  // Both say where the caller's stream is, standard input and output or the drop file's handle,
  // and a run has only one.
  if (o.remoteStdio && !o.door32.empty()) {
    error = "--remote and --door32 cannot be used together";
    return false;
  }
  if (o.telnet && !o.remoteStdio && o.door32.empty()) {
    error = "--telnet needs --remote stdio or --door32";
    return false;
  }
  // The cap limits the caller of an editor run; a command has none.
  if ((o.settings.callerCap || o.settings.minLevel >= 0) && !o.command.empty()) {
    error = "--caller-cap and --min-level limit a run of the editor, not the command " + o.command[0];
    return false;
  }
  // Help, version, the demo and commands are dealt with before main opens the host, so only an
  // editor run must name a directory. A command without one gets this far only when it asks for
  // help.
  if (!o.help && !o.version && o.makeDemo.empty() && o.settings.systemDir.empty() && o.command.empty()) {
    error = "no system directory given: use --system DIR (see torvex --help)";
    return false;
  }
  return true;
}
