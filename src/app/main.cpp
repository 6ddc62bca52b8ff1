// The host's program: runs TORVEX on the sysop's own terminal or as a door
// for a remote caller, or writes the demo system directory.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "app/commands.h"
#include "app/demo.h"
#include "app/options.h"
#include "cli/output.h"
#include "formats/user_record.h"
#include "formats/version.h"
#include "host/host.h"
#include "host/io/console.h"
#include "host/io/door32.h"
#include "host/io/remote.h"
#include "host/services/services.h"
#include "host/store/files.h"
#include "host/store/journal.h"
#include "host/store/userbase.h"

namespace {

int Fail(const std::string& message, int status) {
  std::fprintf(stderr, "torvex: %s\n", TerminalSafe(message).c_str());
  return status;
}

// The caller's record from the drop file must lie in the user base; said
// here, so that the error names the file's line rather than --user.
bool CheckDoorUser(const Door32Info& door, const std::string& systemDir, std::string& error) {
  struct stat st;
  std::string name = UserBasePath(systemDir);
  if (stat(name.c_str(), &st) != 0 || st.st_size % static_cast<off_t>(UserRecordSize) != 0) return true;
  off_t count = st.st_size / static_cast<off_t>(UserRecordSize);
  if (count == 0 || door.userRecord < count) return true;  // HostOpen says what is wrong
  error = door.path + " line 5: the user record position " + std::to_string(door.userRecord + 1) +
          " is beyond the user base (" + std::to_string(count) + " records)";
  return false;
}

// The drop file's caller and node go into the settings. 0 or the status.
int ApplyDoorFile(Options& options, Door32Info& door) {
  std::string error;
  if (!ReadDoor32(options.door32, door, error)) {
    // A drop file that cannot be read is a file error; one that says wrong things, bad input.
    bool readable = access(ResolvePath(options.door32).c_str(), R_OK) == 0;
    return Fail(error, readable ? ExitUsage : ExitFileError);
  }
  if (!options.userGiven) {
    if (!CheckDoorUser(door, options.settings.systemDir, error)) return Fail(error, ExitUsage);
    options.settings.user = door.userRecord;
  }
  options.settings.node = door.node;
  // A capped run or a least level rests on what the BBS granted.
  HostSettings& s = options.settings;
  if ((s.callerCap || s.minLevel >= 0) && door.securityLevel < 0)
    return Fail(door.path + " line " + std::to_string(Door32LevelLine) +
                    ": the security level must be a number for --caller-cap and --min-level",
                ExitUsage);
  s.securityLevel = door.securityLevel;
  return 0;
}

// The caller's side of a door: on stdio, or on the drop file's socket.
bool StartRemoteCaller(const Options& options, const Door32Info& door, bool local, std::string& error) {
  bool doorRun = !options.door32.empty();
  RemoteSettings r;
  r.inFd = options.remoteStdio ? STDIN_FILENO : door.handle;
  r.outFd = options.remoteStdio ? STDOUT_FILENO : door.handle;
  r.telnet = options.telnet || doorRun;
  r.utf8 = options.remoteUtf8;
  // Raw CP437 callers use ANSI-BBS terminals, UTF-8 ones Linux terminals;
  // a telnet client naming its terminal type may tell better.
  bool vt = options.remoteKeys.empty() ? options.remoteUtf8 : options.remoteKeys == "vt";
  r.keys = vt ? RemoteKeys::Vt : RemoteKeys::Bbs;
  r.keysFromTerminal = options.remoteKeys.empty();
  r.idleLimit = static_cast<uint32_t>(options.idleMs >= 0 ? options.idleMs : DefaultIdleMs);
  r.local = local;
  return RemoteStart(r, error);
}

// What the program does without a run of the editor: -1 when there is a run.
int RunWithoutEditor(const Options& options) {
  std::string error;
  if (options.help) {
    std::fputs(UsageText.c_str(), stdout);
    return 0;
  }
  if (options.version) {
    std::printf("torvex %s\n", TorvexVersion);
    return 0;
  }
  if (!options.makeDemo.empty()) {
    if (!MakeDemo(options.makeDemo, error)) return Fail(error, ExitFileError);
    std::printf("torvex: demo system directory written to %s\n", options.makeDemo.c_str());
    return 0;
  }
  if (!options.command.empty()) return RunProgramCommand(options);
  return -1;
}

// The run's status, or its end by the signal that ended it, once cleaned up.
int EndOfRun(int status, bool remote) {
  int sig = ConsoleEndSignal() ? ConsoleEndSignal() : RemoteEndSignal();
  // SIGHUP is how a BBS tells its door the caller has gone: an ordinary end.
  if (remote && sig == SIGHUP) return status;
  if (sig) {
    signal(sig, SIG_DFL);
    raise(sig);
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  std::string error;
  if (!ParseOptions(argc, argv, options, error)) return Fail(error, ExitUsage);
  if (options.journalMaxMb) JournalKeepBytes = uint64_t(options.journalMaxMb) << 20;
  if (int status = RunWithoutEditor(options); status >= 0) return status;

  HostSettings& settings = options.settings;
  Door32Info door;
  bool doorRun = !options.door32.empty();
  if (doorRun) {
    if (int status = ApplyDoorFile(options, door)) return status;
  }
  bool remote = options.remoteStdio || (doorRun && door.commType == Door32Telnet);
  // A door started from a console shows the caller's screen to the sysop.
  bool local = !remote || (doorRun && isatty(STDIN_FILENO) && isatty(STDOUT_FILENO));
  settings.remoteLink = remote ? 1 : 0;

  // The user base is checked first, so that bad start-up input is reported
  // the same way with or without a terminal.
  if (!HostOpen(settings, error)) return Fail(error, HostOpenFailure);
  HostEntryNote(settings.user, "", "");  // the editor's entries name their caller
  if (local && !ConsoleStart(STDIN_FILENO, STDOUT_FILENO, LocaleIsUtf8(), error)) {
    HostClose();
    return Fail(error, ExitUsage);
  }
  if (remote && !StartRemoteCaller(options, door, local, error)) {
    ConsoleStop();
    HostClose();
    return Fail(error, ExitUsage);
  }
  if (!remote && options.idleMs > 0) ConsoleSetIdleLimit(static_cast<uint32_t>(options.idleMs));

  int status = HostRun();
  RemoteStop();
  ConsoleStop();
  HostClose();
  return EndOfRun(status, remote);
}
