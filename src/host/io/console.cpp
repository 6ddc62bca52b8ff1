#include "host/io/console.h"

#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <deque>
#include <vector>

#include "host/io/backend.h"
#include "host/io/common.h"
#include "host/io/rawmode.h"
#include "host/store/files.h"
#include "host/term/cp437.h"
#include "host/term/keydecode.h"
#include "host/term/render.h"
#include "host/term/screen.h"

namespace {

int inFd = -1;
int outFd = -1;
bool utf8Out;
volatile sig_atomic_t endSignal;
bool hungUp;
std::string output;
// What the terminal shows; frames are sent at every flush from the model.
TerminalView view;
bool dirty;             // something was printed since the last frame
size_t printed;         // bytes printed since the last frame
sig_atomic_t sizeSeen;  // WindowChanges when the size was last read
bool watchingSize;      // this console counts on SIGWINCH
KeyDecoder decoder;
std::deque<uint16_t> keys;
uint32_t idleLimit;  // ms; 0 = none
std::chrono::steady_clock::time_point lastKey;

EndSignalHandlers ends;

// Colours reset and the cursor shown as the terminal is given back. Called
// from signal handlers too: only write, which is async-signal-safe.
void Farewell() {
  static const char reset[] = "\x1b[0m\x1b[?25h\r\n";
  // A new line for the shell's prompt unless the cursor already starts one.
  size_t n = sizeof reset - 1 - (Screen.column > 1 ? 0 : 2);
  WriteAll(outFd, reset, n);
}

bool RawActive() { return inFd >= 0 && RawModeActive(inFd); }

void OnEndSignal(int sig) {
  RawModeRestore(inFd);
  endSignal = sig;  // the run ends at the next wait, cleaning up as it goes
  SignalWake();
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
  if (!RawActive()) return;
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
  if (!RawActive()) return;  // the terminal was given back: nothing more goes there
  dirty = true;
  printed += count;
  if (printed >= FlushAt) Flush();  // a long pass without waits still shows its progress
}

uint16_t NextKey() {
  uint16_t k = keys.front();
  keys.pop_front();
  return k;
}

uint16_t PollLocal() { return ConsolePoll(IdleWaitMs(idleLimit, lastKey), -1); }

// Remote callers are not served by the local console.
int PollRemote() { return -1; }
uint8_t ReadRemote() { return 0; }

bool Ending() { return endSignal != 0; }

// A terminal that goes away during a pause (a busy file waited for) ends
// the run at once, not after the wait.
void Delay(uint32_t milliseconds) {
  Flush();
  if (hungUp || PauseWatching(milliseconds, inFd, 0, Ending)) hungUp = true;
  if (endSignal || hungUp) EndRun();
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
  inFd = in;
  outFd = out;
  utf8Out = utf8;
  decoder = KeyDecoder{};
  decoder.utf8 = utf8;
  keys.clear();
  output.clear();
  int columns, rows;
  TerminalSize(out, columns, rows);
  ViewStart(view, columns, rows, !utf8);
  dirty = false;
  printed = 0;
  sizeSeen = WindowChanges;
  idleLimit = 0;
  lastKey = std::chrono::steady_clock::now();
  endSignal = 0;
  hungUp = false;
  // The end handlers first: they give the terminal back the moment it is raw.
  InstallEndHandlers(ends, OnEndSignal);
  if (!RawModeStart(in, Farewell, error)) {
    RemoveEndHandlers(ends, 0);
    return false;
  }
  WatchWindowChanges();
  watchingSize = true;
  ScreenReset();
  HostUseBackend({Write, Flush, PollLocal, PollRemote, ReadRemote, Delay, IdleExpired});
  TerminalRows = ConsoleViewRows();
  return true;
}

void ConsoleStop() {
  Flush();
  if (watchingSize) UnwatchWindowChanges();
  watchingSize = false;
  if (inFd >= 0) RawModeStop(inFd);
  RemoveEndHandlers(ends, endSignal);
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
  // Keys typed ahead are taken before the screen is sent again.
  if (!keys.empty()) return NextKey();
  Flush();
  if (endSignal || hungUp) EndRun();
  auto start = std::chrono::steady_clock::now();
  // The rest of an escape sequence is waited for no longer than it may take.
  int wait = KeyDecodeWait(decoder);
  if (wait < 0 || (maxWaitMs >= 0 && wait > maxWaitMs)) wait = maxWaitMs;
  pollfd p[3] = {{inFd, POLLIN, 0}, {SignalWakeFd(), POLLIN, 0}, {wakeFd, POLLIN, 0}};
  int ready = poll(p, wakeFd >= 0 ? 3 : 2, wait);
  auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  if (ready < 0) {
    if (endSignal) EndRun();
    return 0;
  }
  if (p[1].revents) SignalWakeTaken();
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
