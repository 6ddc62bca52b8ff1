/*
 * Puts up to two terminals into raw mode and gives them back on a stop, a crash, an uncaught
 * exception or exit. RawModeStart records the old settings in a slot of the shared table before
 * switching; all ways back lead through Restore, which acts only on active slots. The process-wide
 * handlers go in with the first raw terminal, and RawModeStop removes them after the last.
 */
#include "host/io/rawmode.h"

#include <signal.h>
#include <termios.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iterator>

#include "host/io/common.h"

namespace {

constexpr int CrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// The console and a remote caller's pty: never more at once.
struct RawTerminal {
  int fd = -1;
  termios saved{};
  void (*farewell)() = nullptr;
  volatile sig_atomic_t active = 0;  // raw now; cleared when given back
};
RawTerminal terminals[2];

bool handlersInstalled;
struct sigaction oldCrash[std::size(CrashSignals)];
std::terminate_handler oldTerminate;

// Only write (in the farewells) and tcsetattr: async-signal-safe.
void Restore(RawTerminal& t) {
  if (!t.active) return;
  // Cleared first, so a signal arriving during the farewell can't run it a second time.
  t.active = 0;
  int saved = errno;
  if (t.farewell) t.farewell();
  tcsetattr(t.fd, TCSANOW, &t.saved);
  errno = saved;
}

void RestoreAll() {
  for (RawTerminal& t : terminals) Restore(t);
}

// The old handling goes back in before the return, or a fault would land here again and again. A
// raised signal stays pending until this handler returns, since it is blocked while it runs.
void OnCrash(int sig, siginfo_t* info, void*) {
  RestoreAll();
  for (size_t i = 0; i < std::size(CrashSignals); ++i)
    if (CrashSignals[i] == sig) sigaction(sig, &oldCrash[i], nullptr);
  // A fault happens again on return, now with the old handling; a signal
  // that was sent must be sent again.
  if (info->si_code <= 0) raise(sig);
}

// If the earlier handler is null or returns, abort raises SIGABRT; OnCrash then finds no active
// slot and only passes the signal on.
void OnTerminate() {
  RestoreAll();
  if (oldTerminate) oldTerminate();
  std::abort();
}

void RestoreAtExit() { RestoreAll(); }

void InstallHandlers() {
  // A second install would save OnCrash as its own predecessor, and a crash would then never reach
  // the real old handling.
  if (handlersInstalled) return;
  struct sigaction crash {};
  sigemptyset(&crash.sa_mask);
  crash.sa_sigaction = OnCrash;
  crash.sa_flags = SA_SIGINFO;
  for (size_t i = 0; i < std::size(CrashSignals); ++i) sigaction(CrashSignals[i], &crash, &oldCrash[i]);
  oldTerminate = std::set_terminate(OnTerminate);
  // An atexit registration can't be withdrawn, so this flag outlives RemoveHandlers and keeps
  // later starts from registering again.
  static bool atExitSet = false;
  if (!atExitSet) atExitSet = std::atexit(RestoreAtExit) == 0;
  handlersInstalled = true;
}

void RemoveHandlers() {
  if (!handlersInstalled) return;
  handlersInstalled = false;
  for (size_t i = 0; i < std::size(CrashSignals); ++i) sigaction(CrashSignals[i], &oldCrash[i], nullptr);
  std::set_terminate(oldTerminate);
}

RawTerminal* Find(int fd) {
  for (RawTerminal& t : terminals)
    if (t.active && t.fd == fd) return &t;
  return nullptr;
}

bool AnyActive() {
  for (const RawTerminal& t : terminals)
    if (t.active) return true;
  return false;
}

}  // namespace

bool RawModeStart(int fd, void (*farewell)(), std::string& error) {
  termios saved;
  if (tcgetattr(fd, &saved) != 0) {
    error = std::string("cannot read the terminal's settings: ") + std::strerror(errno);
    return false;
  }
  RawTerminal* slot = Find(fd);
  if (!slot) {
    // Without a break the last free slot wins: the first terminal gets terminals[1], the second
    // terminals[0].
    for (RawTerminal& t : terminals)
      if (!t.active) slot = &t;
  }
  if (!slot) {
    error = "cannot put the terminal into raw mode: two terminals are raw already";
    return false;
  }
  if (slot->active) saved = slot->saved;  // raw already: the first settings are the ones to give back
  termios raw = saved;
  raw.c_iflag &= ~(BRKINT | ICRNL | INLCR | IGNCR | INPCK | ISTRIP | IXON | IXOFF | IXANY | PARMRK);
  raw.c_oflag &= ~OPOST;
  raw.c_cflag &= ~(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  raw.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  // A read blocks until one byte is there, with no timer.
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  // No signal may find the terminal raw without the saved settings at hand.
  sigset_t block, old;
  sigemptyset(&block);
  for (int s : EndSignalHandlers::Signals) sigaddset(&block, s);
  sigprocmask(SIG_BLOCK, &block, &old);
  // Inactive while it is being filled, so a crash here can't restore from a half-written slot.
  slot->active = 0;
  slot->fd = fd;
  slot->saved = saved;
  slot->farewell = farewell;
  InstallHandlers();
  bool ok = tcsetattr(fd, TCSANOW, &raw) == 0;
  // Kept now, because the calls below may change errno before the message is built.
  int err = errno;
  if (ok) slot->active = 1;
  else if (!AnyActive()) RemoveHandlers();
  sigprocmask(SIG_SETMASK, &old, nullptr);
  if (!ok) {
    error = std::string("cannot put the terminal into raw mode: ") + std::strerror(err);
    return false;
  }
  return true;
}

bool RawModeActive(int fd) { return Find(fd) != nullptr; }

void RawModeRestore(int fd) {
  if (RawTerminal* t = Find(fd)) Restore(*t);
}

void RawModeStop(int fd) {
  RawModeRestore(fd);
  if (!AnyActive()) RemoveHandlers();
}
