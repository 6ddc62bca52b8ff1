// The local console: the sysop's own terminal as the host's backend. The
// terminal runs raw (every key arrives, Ctrl-S, Ctrl-Q and Ctrl-C included)
// and is given back as it was found on every way out of the program.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// True when the user's locale (LC_CTYPE from the environment) is UTF-8; the
// program's own locale is left as it was.
bool LocaleIsUtf8();

// Puts the terminal of inFd/outFd into raw mode and makes it the host's
// backend. What it shows follows the screen model: at every flush only the
// cells that changed are sent; its size is read at the start and after
// every SIGWINCH; Ctrl-L repaints it. utf8: CP437 output is sent as UTF-8 and typed UTF-8 read back as
// CP437. False with one line in error when inFd or outFd is not a terminal.
bool ConsoleStart(int inFd, int outFd, bool utf8, std::string& error);
// Flushes the output and gives the terminal back: line mode and echo, the
// cursor shown, colours reset. Safe to call more than once.
void ConsoleStop();
// The signal (SIGINT, SIGTERM, SIGHUP) that ended the run, or 0. The run
// ends at the next wait for a key; the program should then clean up and die
// of that signal.
int ConsoleEndSignal();
// Ends the run when no key came for this long; 0 (the default) never.
// The console's wait tells the host's services, which say so and end it.
void ConsoleSetIdleLimit(uint32_t milliseconds);

// The console's parts, for a remote run that has a local terminal too.
void ConsoleWrite(const char* bytes, size_t count);
void ConsoleFlush();
// The rows of the screen the console shows (24 or 25).
int ConsoleViewRows();
// A local key or 0. Waits at most maxWaitMs (-1: until a key or a signal),
// and no longer than it takes wakeFd (-1: none) to have something to read.
// Keys typed ahead are served before the next frame is sent.
uint16_t ConsolePoll(int maxWaitMs, int wakeFd);
