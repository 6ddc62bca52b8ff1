// A terminal in raw mode, given back as it was found on every way out of
// the program: its owner's stop, the signals that end a run (their handlers
// call RawModeRestore), a crash, an uncaught exception, exit. Shared by the
// local console and a remote caller on a pty.
#pragma once
#include <string>

// Puts the terminal of fd into raw mode: every byte as typed (no line
// editing, echo, signal keys, flow control or CR translation), output
// exactly as sent. farewell (may be null) runs just before the settings are
// put back, from a signal handler too: it may only do what is
// async-signal-safe. False with one line in error when fd is not a terminal
// or refuses the settings.
bool RawModeStart(int fd, void (*farewell)(), std::string& error);
// True while fd's terminal is raw (not yet given back).
bool RawModeActive(int fd);
// Gives fd's terminal back. Async-signal-safe; does nothing the second time.
void RawModeRestore(int fd);
// Gives fd's terminal back and, once no terminal is raw, takes the crash
// handlers away again.
void RawModeStop(int fd);
