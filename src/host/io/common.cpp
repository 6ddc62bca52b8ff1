/*
 * Turns signals into input that poll can see: handlers write a byte to a non-blocking pipe, and a
 * wait polling its read end wakes and drains it. The first handler installed makes the pipe, and
 * later ones share it. The pauses use no pipe: a signal interrupts their sleep, and ending() then
 * decides whether to stop.
 */
#include "host/io/common.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <iterator>

namespace {

int wakePipe[2] = {-1, -1};

void MakeWakePipe() {
  if (wakePipe[0] >= 0) return;
  // Both ends stay -1 on failure: poll ignores a negative descriptor and SignalWake returns early.
  if (pipe2(wakePipe, O_NONBLOCK | O_CLOEXEC) != 0) wakePipe[0] = wakePipe[1] = -1;
}

}  // namespace

int SignalWakeFd() { return wakePipe[0]; }

void SignalWake() {
  if (wakePipe[1] < 0) return;
  // The interrupted code may be about to read errno, which write can change.
  int saved = errno;
  char b = 0;
  ssize_t n = write(wakePipe[1], &b, 1);  // a full pipe already wakes the wait
  (void)n;
  errno = saved;
}

void SignalWakeTaken() {
  char buf[64];
  while (wakePipe[0] >= 0 && read(wakePipe[0], buf, sizeof buf) > 0) {
  }
}

int IdleWaitMs(uint32_t limit, std::chrono::steady_clock::time_point lastKey) {
  if (!limit) return -1;
  auto passed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - lastKey);
  long long left = static_cast<long long>(limit) - passed.count();
  // A limit of 1000 with 400 ms passed sleeps 601; with 1000 passed it gives 0.
  return left <= 0 ? 0 : static_cast<int>(left + 1);  // woken just past the limit, not just before
}

void InstallEndHandlers(EndSignalHandlers& h, void (*handler)(int)) {
  MakeWakePipe();
  struct sigaction sa {};
  sigemptyset(&sa.sa_mask);
  sa.sa_handler = handler;
  sa.sa_flags = SA_RESETHAND;
  for (size_t i = 0; i < std::size(h.Signals); ++i) sigaction(h.Signals[i], &sa, &h.old[i]);
  h.installed = true;
}

void RemoveEndHandlers(EndSignalHandlers& h, int keep) {
  if (!h.installed) return;
  // Cleared first, so a second call cannot put old handlers back over newer ones.
  h.installed = false;
  for (size_t i = 0; i < std::size(h.Signals); ++i)
    if (h.Signals[i] != keep) sigaction(h.Signals[i], &h.old[i], nullptr);
}

void PauseUnless(uint32_t milliseconds, bool (*ending)()) {
  timespec ts{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
  // An interrupted nanosleep leaves the remaining time in ts, so the next round sleeps only the
  // rest.
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR)
    if (ending()) break;
}

bool PauseWatching(uint32_t milliseconds, int fd, short events, bool (*ending)()) {
  using Clock = std::chrono::steady_clock;
  auto until = Clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    if (left <= 0 || ending()) return false;
    pollfd p{fd, events, 0};
    int r = poll(&p, 1, static_cast<int>(left));
    if (r > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL | events))) return true;
    if (r == 0) return false;
    if (r < 0 && errno != EINTR) {
      // poll itself failed, so the rest of the pause passes without watching fd.
      PauseUnless(static_cast<uint32_t>(left), ending);
      return false;
    }
  }
}

volatile sig_atomic_t WindowChanges;

namespace {

int watchers;
struct sigaction oldWinch;

void OnWindowChange(int) {
  WindowChanges = WindowChanges + 1;
  SignalWake();
}

}  // namespace

void WatchWindowChanges() {
  // Only the first watcher saves the old handling; a second would save OnWindowChange as the old
  // one.
  if (watchers++ > 0) return;
  MakeWakePipe();
  struct sigaction sa {};
  sigemptyset(&sa.sa_mask);
  sa.sa_handler = OnWindowChange;
  sa.sa_flags = SA_RESTART;  // a write under way goes on; a wait for a key returns early
  sigaction(SIGWINCH, &sa, &oldWinch);
}

void UnwatchWindowChanges() {
  if (watchers == 0 || --watchers > 0) return;
  sigaction(SIGWINCH, &oldWinch, nullptr);
}

bool TerminalSize(int fd, int& columns, int& rows) {
  winsize ws{};
  columns = rows = 0;
  if (ioctl(fd, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0) return false;
  columns = ws.ws_col;
  rows = ws.ws_row;
  return true;
}
