#include "host/remote.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <iterator>

#include "host/backend.h"
#include "host/console.h"
#include "host/cp437.h"
#include "host/host.h"
#include "host/screen.h"
#include "host/telnet.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int PollMs = 100;              // longest wait of one PollLocal
constexpr size_t FlushAt = 64 * 1024;    // a long listing is sent in parts
constexpr int StalledWriteMs = 30000;    // a caller who takes nothing for this long is gone
constexpr int EndSignals[] = {SIGHUP, SIGTERM, SIGINT};

RemoteSettings caller;
bool started;
TelnetState telnet;
Utf8Input typed;
std::string output;   // bytes for the caller, already in the caller's form
std::string input;    // the caller's data bytes not yet taken
size_t inputHead;
bool hungUp;
bool outputBroken;    // the caller can no longer be written to
Clock::time_point lastKey;
volatile sig_atomic_t endSignal;

bool handlersInstalled;
struct sigaction oldEnd[std::size(EndSignals)];
struct sigaction oldPipe;

void OnEndSignal(int sig) { endSignal = sig; }

void InstallHandlers() {
  struct sigaction sa {};
  sigemptyset(&sa.sa_mask);
  sa.sa_handler = OnEndSignal;
  sa.sa_flags = SA_RESETHAND;  // a second one ends the program at once
  for (size_t i = 0; i < std::size(EndSignals); ++i) sigaction(EndSignals[i], &sa, &oldEnd[i]);
  handlersInstalled = true;
}

void RemoveHandlers() {
  if (!handlersInstalled) return;
  handlersInstalled = false;
  // The signal that ended the run keeps the default action, so that raising
  // it again ends the program.
  for (size_t i = 0; i < std::size(EndSignals); ++i)
    if (EndSignals[i] != endSignal) sigaction(EndSignals[i], &oldEnd[i], nullptr);
}

bool Ending() { return endSignal || ConsoleEndSignal(); }

// False when the caller can no longer be written to, or when a signal ends
// the run while a caller who takes nothing holds up the write.
bool WriteAll(const char* p, size_t n) {
  while (n > 0) {
    if (Ending()) return false;
    ssize_t w = write(caller.outFd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // A descriptor handed over non-blocking: wait until the caller takes more.
      pollfd q{caller.outFd, POLLOUT, 0};
      int r = poll(&q, 1, StalledWriteMs);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) return false;
      continue;
    }
    if (w <= 0) return false;  // EPIPE, ECONNRESET, EIO: the caller is gone
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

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
  if (caller.telnet) TelnetInput(telnet, got, data, output);
  else data.assign(got);
  if (data.empty()) return;  // only protocol: nothing the caller typed
  lastKey = Clock::now();
  if (caller.utf8) Utf8ToCp437(typed, data, input);
  else input += data;
}

// Waits up to ms for the caller's bytes and takes them.
void WaitCaller(int ms) {
  if (hungUp) return;
  pollfd p{caller.inFd, POLLIN, 0};
  int r = poll(&p, 1, ms);
  if (r > 0) {
    if (p.revents & POLLNVAL) hungUp = true;
    else ReadCaller();
  }
}

// No more waits once the run is over: a signal, a hang-up with nothing
// left to read, or the caller idle too long.
void CheckEnd() {
  if (Ending()) ExitToHost();
  if ((hungUp || outputBroken) && !InputWaiting()) ExitToHost();
  if (caller.idleLimit && Clock::now() - lastKey >= std::chrono::milliseconds(caller.idleLimit)) {
    uint32_t limit = caller.idleLimit;
    caller.idleLimit = 0;  // the notice itself waits for nothing
    EndIdleRun(limit);
  }
}

// ---- The backend's operations ----

void Flush() {
  if (caller.local) ConsoleFlush();
  if (output.empty()) return;
  if (!outputBroken && !WriteAll(output.data(), output.size())) outputBroken = hungUp = true;
  output.clear();
}

void Write(const char* bytes, size_t count) {
  if (caller.local) ConsoleWrite(bytes, count);
  if (outputBroken) ExitToHost();
  std::string converted;
  std::string_view text(bytes, count);
  if (caller.utf8) {
    Cp437ToUtf8(bytes, count, converted);
    text = converted;
  }
  if (caller.telnet) TelnetEscape(text, output);
  else output.append(text);
  if (output.size() >= FlushAt) {
    Flush();
    if (outputBroken) ExitToHost();
  }
}

uint16_t PollLocal() {
  Flush();
  if (InputWaiting()) {
    // The caller's keys are waiting: the sysop's are still served first.
    uint16_t key = caller.local ? ConsolePoll(0, -1) : 0;
    if (key) lastKey = Clock::now();
    return key;
  }
  CheckEnd();
  if (!caller.local) {
    WaitCaller(PollMs);
    return 0;
  }
  if (uint16_t key = ConsolePoll(PollMs, hungUp ? -1 : caller.inFd)) {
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

uint8_t ReadRemote() {
  Flush();
  if (InputWaiting()) return NextInput();
  CheckEnd();
  WaitCaller(RemoteByteWaitMs);
  return InputWaiting() ? NextInput() : 0;
}

void Delay(uint32_t milliseconds) {
  Flush();
  timespec ts{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR)
    if (Ending()) break;
  if (Ending()) ExitToHost();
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
  // With a local console its handlers serve; they give the terminal back.
  if (!caller.local) {
    InstallHandlers();
    ScreenReset();
  }
  if (caller.telnet) TelnetStart(telnet, output);
  started = true;
  HostUseBackend({Write, Flush, PollLocal, PollRemote, ReadRemote, Delay});
  return true;
}

void RemoteStop() {
  if (!started) return;
  started = false;
  if (!outputBroken) output += "\x1b[0m";  // the BBS's screen goes on in its own colours
  Flush();
  RemoveHandlers();
  sigaction(SIGPIPE, &oldPipe, nullptr);
}

bool RemoteHungUp() { return hungUp; }
int RemoteEndSignal() { return endSignal; }

void Utf8ToCp437(Utf8Input& state, std::string_view bytes, std::string& out) {
  static constexpr char32_t Smallest[] = {0, 0, 0x80, 0x800, 0x10000};
  auto length = [](uint8_t lead) -> size_t {
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
  };
  std::string& p = state.pending;
  for (char c : bytes) {
    uint8_t b = static_cast<uint8_t>(c);
    if (!p.empty() && (b & 0xC0) != 0x80) p.clear();  // the character broke off
    if (p.empty()) {
      if (b < 0x80) out.push_back(c);
      else if (length(b)) p.push_back(c);
      continue;  // a stray continuation byte is nothing typed
    }
    p.push_back(c);
    size_t n = length(static_cast<uint8_t>(p[0]));
    if (p.size() < n) continue;
    char32_t u = static_cast<uint8_t>(p[0]) & (0x7F >> n);
    for (size_t i = 1; i < n; ++i) u = (u << 6) | (static_cast<uint8_t>(p[i]) & 0x3F);
    p.clear();
    if (u < Smallest[n]) continue;  // an overlong form hides another character
    int cp = Cp437FromUnicode(u);
    if (cp >= 0x80) out.push_back(static_cast<char>(cp));
  }
}
