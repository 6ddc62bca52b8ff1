#include "host/io/remote.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <iterator>

#include "host/io/backend.h"
#include "host/io/common.h"
#include "host/io/console.h"
#include "host/io/rawmode.h"
#include "host/store/files.h"
#include "host/term/cp437.h"
#include "host/term/render.h"
#include "host/term/screen.h"
#include "host/term/telnet.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int StalledWriteMs = 30000;  // a caller who takes nothing for this long is gone
// While a frame is held for a busy line, how often the line is looked at.
constexpr int BusyLineMs = 40;

RemoteSettings caller;
bool started;
TelnetState telnet;
Utf8Input typed;
std::string output;  // bytes for the caller, already in the caller's form
// What the caller's terminal shows; frames are sent at every flush.
TerminalView view;
bool dirty;             // something was printed since the last frame
size_t printed;         // bytes printed since the last frame
int sizeFd = -1;        // the caller's stream when it is a terminal (a pty door)
sig_atomic_t sizeSeen;  // WindowChanges when its size was last read
uint32_t reportsSeen;   // NAWS reports taken
std::string input;      // the caller's data bytes not yet taken
size_t inputHead;
bool hungUp;
bool outputBroken;  // the caller can no longer be written to
Clock::time_point lastKey;
volatile sig_atomic_t endSignal;

EndSignalHandlers ends;
struct sigaction oldPipe;
int rawFds[2] = {-1, -1};  // the caller's terminals put into raw mode

// A second signal of the kind ends the program at once: the pty is given
// back at the first.
void OnEndSignal(int sig) {
  for (int fd : rawFds)
    if (fd >= 0) RawModeRestore(fd);
  endSignal = sig;
  SignalWake();
}

// The terminal type a telnet client named, once: it chooses the keys
// unless the command line did.
void TakeTerminalType() {
  if (!caller.keysFromTerminal || telnet.terminalType.empty()) return;
  caller.keysFromTerminal = false;
  RemoteKeysOfTerminal(telnet.terminalType, BackendRemoteKeys);
}

bool SameTerminal(int a, int b) {
  struct stat sa, sb;
  return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && sa.st_rdev == sb.st_rdev;
}

// A pty door's terminal is the caller's: raw as the console's, so that keys
// come one by one unechoed and lines end as sent.
bool MakeRaw(std::string& error) {
  rawFds[0] = rawFds[1] = -1;
  int n = 0;
  for (int fd : {caller.inFd, caller.outFd}) {
    if (!isatty(fd)) continue;
    if (n == 1 && SameTerminal(rawFds[0], fd)) continue;
    if (!RawModeStart(fd, nullptr, error)) return false;
    rawFds[n++] = fd;
  }
  return true;
}

void GiveBackTerminals() {
  for (int& fd : rawFds) {
    if (fd >= 0) RawModeStop(fd);
    fd = -1;
  }
}

bool Ending() { return endSignal || ConsoleEndSignal(); }

void FollowSize();
void Send(bool frame);
void Flush();

// ---- The caller's bytes ----

bool InputWaiting() { return inputHead < input.size(); }

uint8_t NextInput() {
  uint8_t b = static_cast<uint8_t>(input[inputHead++]);
  if (inputHead == input.size()) {
    input.clear();
    inputHead = 0;
  }
  return b;
}

// Takes what the caller sent; a closed or broken stream is a hang-up.
void ReadCaller() {
  char buf[4096];
  ssize_t n = read(caller.inFd, buf, sizeof buf);
  if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return;
  if (n <= 0) {
    hungUp = true;
    return;
  }
  std::string_view got(buf, static_cast<size_t>(n));
  std::string data;
  if (caller.telnet) {
    TelnetInput(telnet, got, data, output);
    TakeTerminalType();
    if (telnet.windowReports != reportsSeen) {
      reportsSeen = telnet.windowReports;
      ViewResize(view, telnet.windowColumns, telnet.windowRows);
      dirty = true;
      FollowSize();
    }
  } else {
    data.assign(got);
  }
  // Ctrl-L is for the caller's terminal: the next frame repaints it all.
  if (std::erase(data, '\x0c')) {
    ViewRepaint(view);
    dirty = true;
    Flush();
  }
  if (data.empty()) return;  // only protocol: nothing the caller typed
  lastKey = Clock::now();
  if (caller.utf8) Utf8ToCp437(typed, data, input);
  else input += data;
}

// Waits up to ms (-1: no limit) for the caller's bytes and takes them; a
// signal ends the wait early.
void WaitCaller(int ms) {
  if (hungUp) return;
  pollfd p[2] = {{caller.inFd, POLLIN, 0}, {SignalWakeFd(), POLLIN, 0}};
  int r = poll(p, ms == 0 ? 1 : 2, ms);
  if (r <= 0) return;
  if (p[1].revents) SignalWakeTaken();
  if (p[0].revents & POLLNVAL) hungUp = true;
  else if (p[0].revents) ReadCaller();
}

// No more waits once the run is over: a signal, or a hang-up with nothing
// left to read.
void CheckEnd() {
  if (Ending()) EndRun();
  if ((hungUp || outputBroken) && !InputWaiting()) EndRun();
}

uint32_t IdleExpired() {
  if (!caller.idleLimit || Clock::now() - lastKey < std::chrono::milliseconds(caller.idleLimit)) return 0;
  uint32_t limit = caller.idleLimit;
  caller.idleLimit = 0;
  return limit;
}

// ---- The backend's operations ----

// The caller's view, and the console's if it runs too: the rows the
// listings may fill.
void FollowSize() {
  if (sizeFd >= 0 && sizeSeen != WindowChanges) {
    sizeSeen = WindowChanges;
    int columns, rows;
    TerminalSize(sizeFd, columns, rows);
    ViewResize(view, columns, rows);
    dirty = true;
  }
  TerminalRows = std::min(std::max(ViewRows(view), ViewMinRows), caller.local ? ConsoleViewRows() : ScreenRows);
}

// Sends what is due; frame: the frame that brings the caller's screen up
// to the model too (see FrameHeld for when it waits).
void Send(bool frame) {
  if (caller.local) ConsoleFlush();
  FollowSize();
  if (frame && dirty && !outputBroken) {
    std::string frame;
    ViewRender(view, Screen, frame);
    std::string converted;
    std::string_view text(frame);
    if (caller.utf8) {
      Cp437ToUtf8(frame.data(), frame.size(), converted);
      text = converted;
    }
    if (caller.telnet) TelnetEscape(text, output);
    else output.append(text);
  }
  if (frame) {
    dirty = false;
    printed = 0;
  }
  if (output.empty()) return;
  // A write fails when the caller can no longer be written to, or when a
  // signal ends the run while a caller who takes nothing holds it up.
  if (!outputBroken && !WriteAll(caller.outFd, output.data(), output.size(), StalledWriteMs, Ending))
    outputBroken = hungUp = true;
  output.clear();
}

void Flush() { Send(true); }

void Write(const char* bytes, size_t count) {
  if (caller.local) ConsoleWrite(bytes, count);
  if (outputBroken) EndRun();
  dirty = true;
  printed += count;
  // A long pass without waits still shows its progress.
  if (printed >= FlushAt) {
    Flush();
    if (outputBroken) EndRun();
  }
}

// The caller's line still carries what was sent before: bytes the
// caller's side has not taken yet (a socket's or a terminal's output queue,
// a pipe's contents). Such a line is slower than the screen changes.
bool LineBusy() {
  struct stat st;
  if (fstat(caller.outFd, &st) != 0) return false;
  bool pipe = S_ISFIFO(st.st_mode);
  if (!pipe && !S_ISSOCK(st.st_mode) && !isatty(caller.outFd)) return false;
  int queued = 0;  // TIOCOUTQ is SIOCOUTQ on a socket
  return ioctl(caller.outFd, pipe ? FIONREAD : TIOCOUTQ, &queued) == 0 && queued > 0;
}

// A frame is due at a wait unless keys are already waiting (typed ahead,
// or sent at once) or the last frame is still on its way: then the next
// one is made from the screen as it stands once they are taken, so that a
// slow line carries only the screen after the last key, never more than
// one frame behind it.
bool FrameHeld() { return InputWaiting() || (dirty && LineBusy()); }

// How long a wait for a key may sleep: until a key, a signal or the idle
// limit, or, while a frame is held for a busy line, until a look at it.
int KeyWaitMs() {
  int ms = IdleWaitMs(caller.idleLimit, lastKey);
  if (dirty && !outputBroken) ms = ms < 0 ? BusyLineMs : std::min(ms, BusyLineMs);
  return ms;
}

uint16_t PollLocal() {
  if (!InputWaiting()) WaitCaller(0);
  Send(!FrameHeld());
  if (InputWaiting()) {
    // The caller's keys are waiting: the sysop's are still served first.
    uint16_t key = caller.local ? ConsolePoll(0, -1) : 0;
    if (key) lastKey = Clock::now();
    return key;
  }
  CheckEnd();
  if (!caller.local) {
    WaitCaller(KeyWaitMs());
    return 0;
  }
  if (uint16_t key = ConsolePoll(KeyWaitMs(), hungUp ? -1 : caller.inFd)) {
    lastKey = Clock::now();
    return key;
  }
  WaitCaller(0);
  return 0;
}

int PollRemote() {
  if (!InputWaiting()) WaitCaller(0);
  return InputWaiting() ? NextInput() : -1;
}

// The rest of a sequence: 0 only once the whole wait passed without a
// byte (a signal or a telnet command alone does not end it). A NUL is
// padding, nothing typed: it is passed over, so that 0 means the wait.
uint8_t ReadRemote() {
  auto next = [](uint8_t& b) {
    while (InputWaiting())
      if ((b = NextInput()) != 0) return true;
    return false;
  };
  uint8_t b;
  if (next(b)) return b;
  Send(!FrameHeld());
  CheckEnd();
  auto until = Clock::now() + std::chrono::milliseconds(RemoteByteWaitMs);
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    if (left <= 0) return 0;
    WaitCaller(static_cast<int>(left));
    if (next(b)) return b;
    CheckEnd();
  }
}

// A caller who hangs up during a pause (a busy file waited for) ends the
// run at once: a closed socket, a stream's end, a hung-up line.
void Delay(uint32_t milliseconds) {
  Flush();
  if (!hungUp && !outputBroken && PauseWatching(milliseconds, caller.inFd, POLLRDHUP, Ending)) hungUp = true;
  if (Ending() || hungUp || outputBroken) EndRun();
}

bool IsOpen(int fd) {
  struct stat st;
  return fd >= 0 && fstat(fd, &st) == 0;
}

}  // namespace

bool RemoteStart(const RemoteSettings& settings, std::string& error) {
  if (!IsOpen(settings.inFd) || !IsOpen(settings.outFd)) {
    error = "the caller's stream is not open (descriptor " +
            std::to_string(IsOpen(settings.inFd) ? settings.outFd : settings.inFd) + ")";
    return false;
  }
  RemoteStop();
  caller = settings;
  output.clear();
  input.clear();
  inputHead = 0;
  typed = Utf8Input{};
  hungUp = outputBroken = false;
  endSignal = 0;
  lastKey = Clock::now();
  // A write to a caller who has gone fails with EPIPE instead of killing us.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, &oldPipe);
  BackendRemoteKeys = caller.keys;
  // With a local console its handlers serve; they give the terminal back.
  if (!caller.local) {
    InstallEndHandlers(ends, OnEndSignal);
    if (!MakeRaw(error)) {
      GiveBackTerminals();
      RemoveEndHandlers(ends, 0);
      sigaction(SIGPIPE, &oldPipe, nullptr);
      return false;
    }
    ScreenReset();
  }
  if (caller.telnet) {
    TelnetStart(telnet, output);
    if (caller.keysFromTerminal) TelnetAskTerminalType(telnet, output);
    TelnetAskWindowSize(telnet, output);
  }
  // A pty door: the pty says the caller's size and SIGWINCH its changes.
  sizeFd = isatty(caller.outFd) ? caller.outFd : isatty(caller.inFd) ? caller.inFd : -1;
  int columns = 0, rows = 0;
  if (sizeFd >= 0) {
    TerminalSize(sizeFd, columns, rows);
    WatchWindowChanges();
  }
  sizeSeen = WindowChanges;
  ViewStart(view, columns, rows, !caller.utf8);
  dirty = false;
  printed = 0;
  reportsSeen = 0;
  started = true;
  HostUseBackend({Write, Flush, PollLocal, PollRemote, ReadRemote, Delay, IdleExpired});
  FollowSize();
  return true;
}

void RemoteStop() {
  if (!started) return;
  started = false;
  Flush();
  if (!outputBroken) output += "\x1b[0m";  // the BBS's screen goes on in its own colours
  Flush();
  GiveBackTerminals();
  if (sizeFd >= 0) UnwatchWindowChanges();
  sizeFd = -1;
  RemoveEndHandlers(ends, endSignal);
  sigaction(SIGPIPE, &oldPipe, nullptr);
  BackendRemoteKeys = RemoteKeys::Bbs;
}

bool RemoteHungUp() { return hungUp; }
std::string RemoteTerminalType() { return telnet.terminalType; }
int RemoteEndSignal() { return endSignal; }
