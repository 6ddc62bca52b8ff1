// Inside the host: the seam between the host's operations and the terminal
// they drive. The console backend serves a real terminal, the scripted one
// serves the tests. Not for the system's own use.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct HostBackend {
  // Terminal bytes (CP437 text and ANSI sequences); may buffer.
  void (*Write)(const char* bytes, size_t count);
  void (*Flush)();
  // A local key or 0. Flushes output and may wait briefly (never spins).
  uint16_t (*PollLocal)();
  // A byte from the remote caller or -1, without waiting.
  int (*PollRemote)();
  // A byte from the remote caller, or 0 after a short wait without one.
  uint8_t (*ReadRemote)();
  void (*Delay)(uint32_t milliseconds);
};

void HostUseBackend(const HostBackend& backend);

// What the host is started with; filled from the command line by the host's
// program and by the tests.
struct HostSettings {
  std::string systemDir;
  int user = 0;        // CurrentUser: record number from 0
  int start = -1;      // StartRecord; -1 = the caller's own record
  int nodes = 4;       // NumNodes
  std::string msgPath;  // MsgFilePath; empty = SYSTEM/MSGS/
  std::string tmpPath;  // MsgTmpPath; empty = a private directory for the run
  std::string msgBase;  // the host's message base; empty = SYSTEM/MSGBASE/
  uint32_t remoteLink = 0;
};

// Opens the user base and fills the host variables. On bad input returns
// false with one line in error, having written nothing.
bool HostOpen(const HostSettings& settings, std::string& error);
void HostClose();
// Calls the entry and returns the run's exit status once it ends.
int HostRun();

// The host's message base directory (ends in '/').
extern std::string HostMsgBase;
// The mbox file of one message area in it (AREAnnnn.mbox).
std::string HostMsgAreaFile(int area);

// The next key from either side, for the host's own waits.
uint16_t HostNextKey();
// Number of HostUserChanged calls since HostOpen (the host's bookkeeping).
extern int HostUserChangedCount;
// Output the system produced, interpreted: feeds the screen model and the backend.
void HostEmit(std::string_view bytes);
// Resets colour tracking (after a screen reset).
void HostResetOutputState();

// A directory path with the trailing '/' added.
std::string WithSlash(std::string dir);
