// The seam between the host's operations and the terminal they drive: the
// console and remote backends serve real terminals, a scripted one serves
// the tests. The host's services call the active backend; nothing else does.
#pragma once
#include <cstddef>
#include <cstdint>

#include "host/term/remotekeys.h"

struct HostBackend {
  // Terminal bytes (CP437 text and ANSI sequences); may buffer.
  void (*Write)(const char* bytes, size_t count);
  void (*Flush)();
  // A local key or 0. Flushes output (no frame while keys are waiting) and
  // waits for a key, a signal or the idle limit (never spins).
  uint16_t (*PollLocal)();
  // A byte from the remote caller or -1, without waiting.
  int (*PollRemote)();
  // A byte from the remote caller, or 0 once a wait of about 300 ms passed
  // without one.
  uint8_t (*ReadRemote)();
  void (*Delay)(uint32_t milliseconds);
  // Once nobody has typed for the backend's idle limit: that limit, which
  // is then switched off (the notice that ends the run waits for nothing).
  // 0 otherwise. May be null: no idle limit.
  uint32_t (*IdleExpired)();
};

// The active backend.
extern HostBackend Backend;
void HostUseBackend(const HostBackend& backend);
// Counts the HostUseBackend calls: a new one may drive another terminal.
extern uint32_t BackendSerial;
// How the remote caller's terminal sends Backspace and Delete: set by the
// remote backend (and changed when a telnet client names its terminal).
extern RemoteKeys BackendRemoteKeys;
// The rows of the screen the caller's terminal shows (25, or 24 on a
// terminal of 24 rows); the listings pause by them. HostUseBackend sets 25.
extern int TerminalRows;

// What ends a run from any depth; caught where the host called the entry.
struct HostExit {};
// Flushes the terminal and unwinds to the entry call.
[[noreturn]] void EndRun();
