// What the console and remote backends share: their pace, the handlers of
// the signals that end a run, and a pause that such a signal cuts short.
#pragma once
#include <signal.h>

#include <chrono>
#include <cstddef>
#include <cstdint>

constexpr size_t FlushAt = 64 * 1024;  // a long listing is sent in parts

// The handlers a backend puts on the signals that end its run.
struct EndSignalHandlers {
  static constexpr int Signals[] = {SIGHUP, SIGTERM, SIGINT};
  struct sigaction old[3];
  bool installed = false;
};

// handler runs once: a second signal of the kind ends the program at once.
void InstallEndHandlers(EndSignalHandlers& h, void (*handler)(int));
// Puts the old handling back, except for the signal that ended the run
// (keep, 0 for none): it keeps the default action, so that raising it
// again ends the program.
void RemoveEndHandlers(EndSignalHandlers& h, int keep);

// A waiting backend sleeps until input comes, with no time limit: the
// handlers of the end signals and of SIGWINCH write to this pipe so that
// such a wait wakes for them too. The read end (-1 until a handler is
// installed), to poll beside the input.
int SignalWakeFd();
// For the handlers (async-signal-safe).
void SignalWake();
// Empties the pipe once a wait woke for it.
void SignalWakeTaken();

// How long a wait for a key may sleep: until the idle limit (ms, 0 for
// none) counted from lastKey runs out; -1 for no limit.
int IdleWaitMs(uint32_t limit, std::chrono::steady_clock::time_point lastKey);

// Sleeps for milliseconds, or less when ending() turns true on a signal.
void PauseUnless(uint32_t milliseconds, bool (*ending)());
// The same while watching fd for a hang-up: POLLHUP, POLLERR, POLLNVAL or
// one of events (POLLRDHUP: a socket's caller has closed it). Bytes that
// arrive meanwhile are left for the reader. True when fd showed a hang-up.
bool PauseWatching(uint32_t milliseconds, int fd, short events, bool (*ending)());

// Window size changes (SIGWINCH) seen since the program started; a backend
// that keeps the last count it saw knows when to read the size again.
extern volatile sig_atomic_t WindowChanges;
// Counts SIGWINCH while at least one backend watches; the old handling is
// put back when the last one stops.
void WatchWindowChanges();
void UnwatchWindowChanges();
// The size of the terminal on fd; false (and 0x0) when it is none or
// does not say.
bool TerminalSize(int fd, int& columns, int& rows);
