// What the host offers its program and the tests beyond the operations of
// host.h: starting and ending a run, and the pieces of the host's services
// that its other services share. Not for the system's own use.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

// What the host is started with; filled from the command line by the host's
// program and by the tests.
struct HostSettings {
  std::string systemDir;
  int user = 0;         // CurrentUser: record number from 0 (--user N gives N - 1)
  int start = -1;       // StartRecord from 0 (--start N gives N - 1); -1 = the caller's own record
  int nodes = 4;        // NumNodes
  std::string msgPath;  // MsgFilePath; empty = SYSTEM/MSGS/
  std::string tmpPath;  // MsgTmpPath; empty = a private directory for the run
  std::string msgBase;  // the host's message base; empty = SYSTEM/MSGBASE/
  uint32_t remoteLink = 0;
  int node = 0;           // the node the run serves (DOOR32.SYS); 0 = the local console
  bool readOnly = false;  // --read-only: the user base is only read
  // A co-sysop's run: the caller's level and flags cap what he may change.
  bool callerCap = false;  // --caller-cap
  int securityLevel = -1;  // DOOR32.SYS line 8; -1 = no drop file, or no number there
  int minLevel = -1;       // --min-level N: a caller below N is refused; -1 = none
};

// The program's exit statuses, for the editor's runs and the commands alike.
constexpr int ExitNormal = 0;             // done: the caller quit, hung up or stayed idle; a command done
constexpr int ExitUsage = 1;              // a bad command line or value, a record number outside the base
constexpr int ExitNoMatch = 2;            // a command found nothing to work on
constexpr int ExitRefused = 3;            // refused: a user on line, a conflict, no --yes, over --max
constexpr int ExitFileError = 4;          // a file could not be read or written
constexpr int ExitPartial = 5;            // done in part: some records were left (they are listed)
constexpr int ExitFatal = ExitFileError;  // a fatal file error ended the run
// The node of the run, as the journal names it.
extern int HostNode;

// Opens the user base and fills the host variables. On bad input returns
// false with one line in error, having written nothing.
bool HostOpen(const HostSettings& settings, std::string& error);
// After a failed HostOpen: ExitUsage when a setting was wrong, ExitFileError
// when a file or directory could not be had.
extern int HostOpenFailure;
void HostClose();
// Calls the entry and returns the run's exit status once it ends.
int HostRun();

// Makes the run's private directory for the message text (MsgTmpPath) when
// it is not there yet; false when it cannot be made.
bool HostMakeMsgTmp();

// The host's message base directory (ends in '/').
extern std::string HostMsgBase;
// The mbox file of one message area in it (AREAnnnn.mbox).
std::string HostMsgAreaFile(int area);

// The next key from either side, for the host's own waits.
uint16_t HostNextKey();
// Waits for Enter (a TAB in a printed text).
void HostWaitForEnter();
// Tells the caller that no key came for limit milliseconds and ends the run.
[[noreturn]] void EndIdleRun(uint32_t limit);
// Number of HostUserChanged calls since HostOpen. Only the tests read it
// (that the guard tells the host of each store once); this host keeps no
// copy of the caller that would need refreshing.
extern int HostUserChangedCount;
// Output the system produced, interpreted: feeds the screen model and the backend.
void HostEmit(std::string_view bytes);
// Resets colour tracking (after a screen reset): for the tests and fuzzers
// that feed the print interpreter without a run.
void HostResetOutputState();
