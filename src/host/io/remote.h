// The remote caller as the host's backend: a BBS door's caller on standard
// input and output, or on a telnet socket handed over by the BBS. A caller
// on a terminal (a pty door) has it raw while the run lasts. Output is
// buffered and sent in large writes before every wait, unless the caller's
// keys are already waiting or the last frame is still on its way (then the
// next frame shows the screen as it stands once they are taken); the
// caller's bytes reach GetKey as HostPollRemote and HostReadRemote give
// them. A hang-up (end of stream, a broken connection, SIGHUP) or a caller
// who types nothing for too long ends the run at once, as ExitToHost does.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "host/term/remotekeys.h"

struct RemoteSettings {
  int inFd = 0;                 // the caller's bytes
  int outFd = 1;                // the bytes for the caller (the same socket for DOOR32)
  bool telnet = false;          // the stream still carries the telnet protocol
  bool utf8 = false;            // the caller's terminal wants UTF-8, not raw CP437
  uint32_t idleLimit = 600000;  // ms without a key before the run ends; 0 = none
  bool local = false;           // the console runs too: the sysop shares the screen
  // What the caller's 0x7F is; with telnet and keysFromTerminal, the
  // terminal type the client names may choose it instead.
  RemoteKeys keys = RemoteKeys::Bbs;
  bool keysFromTerminal = false;
};

// How long HostReadRemote waits for the rest of an escape sequence, per byte.
constexpr int RemoteByteWaitMs = 300;

// Makes the caller's stream the host's backend. With local set, the console
// must already be started (ConsoleStart); its screen and keyboard are
// served alongside. False with one line in error when a descriptor is not open.
bool RemoteStart(const RemoteSettings& settings, std::string& error);
// Sends what is left, gives a pty back as it was found and lets the stream
// go. Safe to call more than once.
void RemoteStop();
// For the tests: true once the caller hung up; the terminal type a telnet
// client named (empty while none was).
bool RemoteHungUp();
std::string RemoteTerminalType();
// The signal (SIGHUP, SIGTERM, SIGINT) that ended a run without a local
// console, or 0. SIGHUP is the caller hanging up.
int RemoteEndSignal();
