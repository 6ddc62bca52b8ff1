#include "host/io/console.h"

#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <strings.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <iterator>
#include <vector>

#include "host/io/backend.h"
#include "host/io/common.h"
#include "host/store/files.h"
#include "host/term/cp437.h"
#include "host/term/keydecode.h"
#include "host/term/render.h"
#include "host/term/screen.h"

namespace {

constexpr int CrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

int inFd = -1;
int outFd = -1;
bool utf8Out;
termios savedTermios;
volatile sig_atomic_t rawActive;  // the terminal is ours; cleared when given back
volatile sig_atomic_t endSignal;
bool hungUp;
std::string output;
// What the terminal shows; frames are sent at every flush from the model.
TerminalView view;
bool dirty;             // something was printed since the last frame
size_t printed;         // bytes printed since the last frame
sig_atomic_t sizeSeen;  // WindowChanges when the size was last read
KeyDecoder decoder;
std::deque<uint16_t> keys;
uint32_t idleLimit;  // ms; 0 = none
std::chrono::steady_clock::time_point lastKey;

bool handlersInstalled;
EndSignalHandlers ends;
struct sigaction oldCrash[std::size(CrashSignals)];
std::terminate_handler oldTerminate;

// Gives the terminal back. Called from signal handlers too: only write and
// tcsetattr, both async-signal-safe.
void RestoreTerminal() {
  if (!rawActive) return;
  rawActive = 0;
  static const char reset[] = "\x1b[0m\x1b[?25h\r\n";
  // A new line for the shell's prompt unless the cursor already starts one.
  size_t n = sizeof reset - 1 - (Screen.column > 1 ? 0 : 2);
  int saved = errno;
  WriteAll(outFd, reset, n);
  tcsetattr(inFd, TCSANOW, &savedTermios);
  errno = saved;
}

void OnEndSignal(int sig) {
  RestoreTerminal();
  endSignal = sig;  // the run ends at the next wait, cleaning up as it goes
}

void OnCrash(int sig, siginfo_t* info, void*) {
  RestoreTerminal();
  for (size_t i = 0; i < std::size(CrashSignals); ++i)
    if (CrashSignals[i] == sig) sigaction(sig, &oldCrash[i], nullptr);
  // A fault happens again on return, now with the old handling; a signal
  // that was sent must be sent again.
  if (info->si_code <= 0) raise(sig);
}

void OnTerminate() {
  RestoreTerminal();
  if (oldTerminate) oldTerminate();
  std::abort();
}

void RestoreAtExit() { RestoreTerminal(); }

void InstallHandlers() {
  InstallEndHandlers(ends, OnEndSignal);
  WatchWindowChanges();
  struct sigaction crash {};
  sigemptyset(&crash.sa_mask);
  crash.sa_sigaction = OnCrash;
  crash.sa_flags = SA_SIGINFO;
  for (size_t i = 0; i < std::size(CrashSignals); ++i) sigaction(CrashSignals[i], &crash, &oldCrash[i]);
  oldTerminate = std::set_terminate(OnTerminate);
  static bool atExitSet = false;
  if (!atExitSet) atExitSet = std::atexit(RestoreAtExit) == 0;
  handlersInstalled = true;
}

void RemoveHandlers() {
  if (!handlersInstalled) return;
  handlersInstalled = false;
  RemoveEndHandlers(ends, endSignal);
  UnwatchWindowChanges();
  for (size_t i = 0; i < std::size(CrashSignals); ++i) sigaction(CrashSignals[i], &oldCrash[i], nullptr);
  std::set_terminate(oldTerminate);
}

// ---- The backend's operations ----

// A resize since the size was last read: read it, and repaint for it.
void FollowSize() {
  if (sizeSeen == WindowChanges) return;
  sizeSeen = WindowChanges;
  int columns, rows;
  TerminalSize(outFd, columns, rows);
  ViewResize(view, columns, rows);
  dirty = true;
  TerminalRows = ConsoleViewRows();
}

// The frame that brings the terminal up to the screen model.
void Flush() {
  if (!rawActive) return;
  FollowSize();
  if (!dirty) return;
  dirty = false;
  printed = 0;
  std::string frame;
  ViewRender(view, Screen, frame);
  output.clear();
  if (utf8Out) Cp437ToUtf8(frame.data(), frame.size(), output);
  else output.swap(frame);
  if (!output.empty() && !hungUp && !WriteAll(outFd, output.data(), output.size())) hungUp = true;
  output.clear();
}

void Write(const char*, size_t count) {
  if (!rawActive) return;  // the terminal was given back: nothing more goes there
  dirty = true;
  printed += count;
  if (printed >= FlushAt) Flush();  // a long pass without waits still shows its progress
}

uint16_t NextKey() {
  uint16_t k = keys.front();
  keys.pop_front();
  return k;
}

uint16_t PollLocal() { return ConsolePoll(PollMs, -1); }

// Remote callers are not served by the local console.
int PollRemote() { return -1; }
uint8_t ReadRemote() { return 0; }

bool Ending() { return endSignal != 0; }

void Delay(uint32_t milliseconds) {
  Flush();
  PauseUnless(milliseconds, Ending);
  if (endSignal) EndRun();
}

uint32_t IdleExpired() {
  if (!idleLimit || std::chrono::steady_clock::now() - lastKey < std::chrono::milliseconds(idleLimit)) return 0;
  uint32_t limit = idleLimit;
  idleLimit = 0;
  return limit;
}

}  // namespace

bool LocaleIsUtf8() {
  const char* current = setlocale(LC_CTYPE, nullptr);
  std::string keep = current ? current : "C";
  bool utf8 = false;
  if (setlocale(LC_CTYPE, "")) {
    const char* codeset = nl_langinfo(CODESET);
    utf8 = codeset && (strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "UTF8") == 0);
  }
  // The program itself keeps the C locale: character classes of CP437 bytes
  // must not depend on the sysop's environment.
  setlocale(LC_CTYPE, keep.c_str());
  return utf8;
}

bool ConsoleStart(int in, int out, bool utf8, std::string& error) {
  if (!isatty(in) || !isatty(out)) {
    error = "the local console needs a terminal on standard input and output";
    return false;
  }
  termios saved;
  if (tcgetattr(in, &saved) != 0) {
    error = std::string("cannot read the terminal's settings: ") + std::strerror(errno);
    return false;
  }
  // Every byte as typed: no line editing, echo, signal keys, flow control or
  // CR translation; output exactly as sent.
  termios raw = saved;
  raw.c_iflag &= ~(BRKINT | ICRNL | INLCR | IGNCR | INPCK | ISTRIP | IXON | IXOFF | IXANY | PARMRK);
  raw.c_oflag &= ~OPOST;
  raw.c_cflag &= ~(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  raw.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;

  inFd = in;
  outFd = out;
  utf8Out = utf8;
  decoder = KeyDecoder{};
  decoder.utf8 = utf8;
  keys.clear();
  output.clear();
  int columns, rows;
  TerminalSize(out, columns, rows);
  ViewStart(view, columns, rows);
  dirty = false;
  printed = 0;
  sizeSeen = WindowChanges;
  idleLimit = 0;
  lastKey = std::chrono::steady_clock::now();
  endSignal = 0;
  hungUp = false;
  // No signal may find the terminal raw without the saved settings at hand.
  sigset_t block, old;
  sigemptyset(&block);
  for (int s : EndSignalHandlers::Signals) sigaddset(&block, s);
  sigprocmask(SIG_BLOCK, &block, &old);
  savedTermios = saved;
  InstallHandlers();
  bool ok = tcsetattr(in, TCSANOW, &raw) == 0;
  int err = errno;
  if (ok) rawActive = 1;
  else RemoveHandlers();
  sigprocmask(SIG_SETMASK, &old, nullptr);
  if (!ok) {
    error = std::string("cannot put the terminal into raw mode: ") + std::strerror(err);
    return false;
  }
  ScreenReset();
  HostUseBackend({Write, Flush, PollLocal, PollRemote, ReadRemote, Delay, IdleExpired});
  TerminalRows = ConsoleViewRows();
  return true;
}

void ConsoleStop() {
  Flush();
  RestoreTerminal();
  RemoveHandlers();
}

int ConsoleEndSignal() { return endSignal; }

void ConsoleSetIdleLimit(uint32_t milliseconds) {
  idleLimit = milliseconds;
  lastKey = std::chrono::steady_clock::now();
}

void ConsoleWrite(const char* bytes, size_t count) { Write(bytes, count); }

int ConsoleViewRows() { return std::max(ViewRows(view), ViewMinRows); }
void ConsoleFlush() { Flush(); }

uint16_t ConsolePoll(int maxWaitMs, int wakeFd) {
  Flush();
  if (!keys.empty()) return NextKey();
  if (endSignal || hungUp) EndRun();
  auto start = std::chrono::steady_clock::now();
  int wait = KeyDecodeWait(decoder);
  if (wait < 0 || wait > maxWaitMs) wait = maxWaitMs;
  pollfd p[2] = {{inFd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
  int ready = poll(p, wakeFd >= 0 ? 2 : 1, wait);
  auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  if (ready < 0) {
    if (endSignal) EndRun();
    return 0;
  }
  char buf[256];
  ssize_t n = 0;
  if (ready > 0 && p[0].revents) {
    n = read(inFd, buf, sizeof buf);
    if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
      hungUp = true;  // the terminal is gone: the run is over
      EndRun();
    }
    if (n < 0) n = 0;
  }
  std::vector<uint16_t> got;
  KeyDecode(decoder, static_cast<uint32_t>(waited.count()), std::string_view(buf, static_cast<size_t>(n)), got);
  // Ctrl-L is the sysop's: it repaints his screen and is no key of the system's.
  if (std::erase(got, uint16_t{0x0C})) {
    ViewRepaint(view);
    dirty = true;
    Flush();
  }
  keys.insert(keys.end(), got.begin(), got.end());
  if (keys.empty()) return 0;
  lastKey = std::chrono::steady_clock::now();
  return NextKey();
}
