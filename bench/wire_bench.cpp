// The bytes and the time a remote caller gets over the demo: the program
// runs as a stdio door on a socket pair (raw CP437, no telnet).
//
// - Per step of a visit: the bytes each step brings, side by side with the
//   output as printed (what a full redraw sends), which the scripted host
//   gives for the same keys.
// - A scripted visit against its cell floor: the cells each step changes on
//   the caller's screen, each of which costs at least a byte.
// - On a slow line: a relay between the door and the caller passes the
//   door's bytes on at 9,600 or 2,400 bit/s (ten bits a byte), as a modem
//   would; one page change, five N in one write and five N typed while the
//   line is busy, each timed until the last byte is on the caller's screen.
// - Idle: the door's wake-ups in ten seconds without a key, with
//   --idle-minutes 0 (its voluntary context switches: each wake-up ends one
//   sleep).
// - The renderer's time: the frames of the visit computed in the process.
//
//   wire_bench PROGRAM [SECTION...]    sections: steps visit cpu line idle (all by default)
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/demo.h"
#include "editor/editor.h"
#include "host/host.h"
#include "host/term/render.h"
#include "host/term/screen.h"
#include "script.h"

namespace {

using Clock = std::chrono::steady_clock;

struct StepDef {
  const char* name;
  const char* keys;  // as an ANSI-BBS terminal sends them
  int target;        // most bytes allowed; 0: none set
};

// clang-format off
const StepDef Steps[] = {
    {"first page after the menu", "U", 1450},
    {"marker down", "\x1b[B", 26},
    {"next record (Right)", "\x1b[C", 340},
    {"Enter: a text box opens", "\r", 0},
    {"Enter, nothing typed: the box closes", "\r", 350},
    {"page 2 from page 1", "N", 3077},
    {"page 3", "N", 0},
    {"previous page", "P", 0},
    {"page 1", "1", 0},
    {"next record", "\x1b[C", 0},
    {"next record", "\x1b[C", 0},
    {"previous record", "\x1b[D", 0},
    {"marker down", "\x1b[B", 0},
    {"Enter: a text box opens", "\r", 0},
    {"End, X typed", "\x1b[KX", 0},
    {"Enter: the box closes, changed", "\r", 0},
    {"Right: Save or Cancel?", "\x1b[C", 0},
    {"S: saved, the next record", "S", 0},
    {"marker up", "\x1b[A", 0},
    {"Q: back to the menu", "Q", 0},
};
// clang-format on
constexpr int StepCount = int(sizeof Steps / sizeof Steps[0]);

// The visit whose bytes are held against the cells it changes.
const std::vector<std::string> Visit = [] {
  std::vector<std::string> v = {"U"};
  for (int i = 0; i < 5; ++i) v.push_back("\x1b[C");
  for (const char* k : {"N", "N", "1"}) v.push_back(k);
  for (int i = 0; i < 10; ++i) v.push_back("\x1b[B");
  for (const char* k : {"\r", "\r", "U", "3", "3", "9", "Z", "G", "\x1b", "Q"}) v.push_back(k);
  return v;
}();
constexpr double VisitTarget = 1.10;  // most bytes per changed cell

std::string FreshDemo(const std::string& dir) {
  std::filesystem::remove_all(dir);
  std::string error;
  if (!MakeDemo(dir, error)) {
    fprintf(stderr, "%s\n", error.c_str());
    exit(1);
  }
  return dir;
}

// The output as printed through the first `steps` steps.
size_t PrintedThrough(const std::string& dir, int steps) {
  HostSettings settings;
  settings.systemDir = FreshDemo(dir);
  settings.remoteLink = 1;
  std::string error;
  if (!Script::Start(settings, error)) {
    fprintf(stderr, "%s\n", error.c_str());
    exit(1);
  }
  for (int i = 0; i < steps; ++i) Script::Remote(Steps[i].keys);
  Script::Run(RunMainMenu);
  size_t n = Script::Output().size();
  Script::Stop();
  return n;
}

// Everything the door sends until it has been quiet for quietMs; the time
// the last byte came is put in last.
std::string Take(int fd, int quietMs = 400, Clock::time_point* last = nullptr) {
  std::string got;
  char buf[65536];
  pollfd p{fd, POLLIN, 0};
  while (poll(&p, 1, quietMs) > 0) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, size_t(n));
    if (last) *last = Clock::now();
  }
  return got;
}

// What comes in the next ms milliseconds.
std::string ReadFor(int fd, int ms, Clock::time_point& last) {
  std::string got;
  char buf[65536];
  auto until = Clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    if (left <= 0) return got;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, int(left)) <= 0) continue;
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return got;
    got.append(buf, size_t(n));
    last = Clock::now();
  }
}

void Send(int fd, const std::string& keys) {
  if (write(fd, keys.data(), keys.size()) != ssize_t(keys.size())) exit(1);
}

// Passes the door's bytes on at bitsPerSecond (ten bits a byte) and the
// caller's at once; reads of the door only as fast as the line takes them,
// so that the rest waits in the door's socket as it would for a modem.
[[noreturn]] void Relay(int door, int caller, int bitsPerSecond) {
  double perMs = bitsPerSecond / 10.0 / 1000.0, allowance = 0;
  auto before = Clock::now();
  char buf[4096];
  for (;;) {
    pollfd p[2] = {{door, short(allowance >= 1 ? POLLIN : 0), 0}, {caller, POLLIN, 0}};
    poll(p, 2, allowance >= 1 ? -1 : 2);
    auto now = Clock::now();
    allowance += perMs * double(std::chrono::duration_cast<std::chrono::microseconds>(now - before).count()) / 1000;
    before = now;
    if (allowance > 16) allowance = 16;  // a line has no burst to save up
    if (p[1].revents) {
      ssize_t n = read(caller, buf, sizeof buf);
      if (n <= 0 || write(door, buf, size_t(n)) != n) _exit(0);
    }
    if (allowance >= 1 && (p[0].revents || poll(p, 1, 0) > 0)) {
      ssize_t n = read(door, buf, size_t(allowance));
      if (n <= 0 || write(caller, buf, size_t(n)) != n) _exit(0);
      allowance -= double(n);
    }
  }
}

struct Door {
  pid_t pid = -1, relay = -1;
  int fd = -1;  // the caller's end
};

Door StartDoor(const char* program, const std::string& dir, int bitsPerSecond,
               std::vector<std::string> extra = {}) {
  int s[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, s) != 0) exit(1);
  Door d;
  d.pid = fork();
  if (d.pid == 0) {
    close(s[0]);
    dup2(s[1], 0);
    dup2(s[1], 1);
    std::vector<std::string> args = {program, "--system", dir, "--remote", "stdio", "--remote-charset", "cp437"};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(program, argv.data());
    _exit(127);
  }
  close(s[1]);
  d.fd = s[0];
  if (bitsPerSecond) {
    int c[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, c) != 0) exit(1);
    d.relay = fork();
    if (d.relay == 0) {
      close(c[0]);
      Relay(s[0], c[1], bitsPerSecond);
    }
    close(s[0]);
    close(c[1]);
    d.fd = c[0];
  }
  return d;
}

void StopDoor(Door& d) {
  close(d.fd);
  if (d.relay > 0) {
    kill(d.relay, SIGTERM);
    waitpid(d.relay, nullptr, 0);
  }
  waitpid(d.pid, nullptr, 0);
}

// ---- The steps of a visit against the output as printed ----

bool StepTable(const char* program, const std::string& work) {
  std::vector<size_t> printed(StepCount + 1);
  for (int i = 0; i <= StepCount; ++i) printed[size_t(i)] = PrintedThrough(work + "/script", i);
  Door door = StartDoor(program, FreshDemo(work + "/door"), 0);
  std::vector<size_t> sent(StepCount + 1);
  sent[0] = Take(door.fd).size();
  for (int i = 0; i < StepCount; ++i) {
    Send(door.fd, Steps[i].keys);
    sent[size_t(i) + 1] = Take(door.fd).size();
  }
  StopDoor(door);

  printf("bytes to a raw CP437 caller per step (demo, --remote stdio)\n");
  printf("%-40s %10s %10s %8s\n", "step", "as printed", "sent", "target");
  size_t totalPrinted = 0, totalSent = 0;
  bool met = true;
  for (int i = 0; i <= StepCount; ++i) {
    size_t p = printed[size_t(i)] - (i ? printed[size_t(i) - 1] : 0);
    size_t w = sent[size_t(i)];
    const char* name = i ? Steps[i - 1].name : "title and menu";
    int target = i ? Steps[i - 1].target : 0;
    char t[16] = "";
    if (target) snprintf(t, sizeof t, "%d", target);
    bool ok = !target || w <= size_t(target);
    met &= ok;
    printf("%-40s %10zu %10zu %8s%s\n", name, p, w, t, ok ? "" : "  MISSED");
    if (i) {
      totalPrinted += p;
      totalSent += w;
    }
  }
  printf("%-40s %10zu %10zu\n", "the 20 steps", totalPrinted, totalSent);
  return met;
}

// ---- A visit against its cell floor ----

// Cells that look different on any terminal (a space shows only its background and blink).
int ChangedCells(const ScreenModel& a, const ScreenModel& b) {
  int n = 0;
  for (int r = 0; r < ScreenRows; ++r)
    for (int c = 0; c < ScreenColumns; ++c) {
      ScreenCell x = a.cells[r][c], y = b.cells[r][c];
      bool same = x.ch == y.ch && (x.attr == y.attr || (x.ch == ' ' && ((x.attr ^ y.attr) & 0xF0) == 0));
      n += !same;
    }
  return n;
}

bool VisitFloor(const char* program, const std::string& work) {
  Door door = StartDoor(program, FreshDemo(work + "/visit"), 0);
  ScreenReset();
  std::string first = Take(door.fd);
  ScreenFeed(first.data(), first.size());
  size_t sent = 0;
  long floor = 0;
  size_t bytesOf[2] = {0, 0};  // the first page, the first next record
  for (size_t i = 0; i < Visit.size(); ++i) {
    ScreenModel before = Screen;
    Send(door.fd, Visit[i]);
    std::string got = Take(door.fd);
    ScreenFeed(got.data(), got.size());
    sent += got.size();
    int changed = ChangedCells(before, Screen);
    floor += changed;
    if (getenv("WIRE_BENCH_STEPS")) printf("  step %zu: %zu bytes, %d cells\n", i + 1, got.size(), changed);
    if (i < 2) bytesOf[i] = got.size();
  }
  StopDoor(door);
  double ratio = floor ? double(sent) / double(floor) : 0;
  bool met = ratio <= VisitTarget;
  printf("the visit U, Right x5, N, N, 1, Down x10, Enter, Enter, U 3 3 9 Z, G, ESC, Q\n");
  printf("  %zu bytes for %ld changed cells: %.3fx (target %.2fx)%s\n", sent, floor, ratio, VisitTarget,
         met ? "" : "  MISSED");
  printf("  first page %zu bytes, next record %zu bytes\n", bytesOf[0], bytesOf[1]);
  return met;
}

// ---- On a slow line ----

struct LineResult {
  size_t bytes;
  double seconds;  // from the first key until the last byte reached the caller
};

// From the first page: keys sent `gapMs` apart (all in one write for 0).
LineResult OnLine(const char* program, const std::string& work, int rate, const std::vector<std::string>& keys,
                  int gapMs) {
  Door door = StartDoor(program, FreshDemo(work + "/line"), rate);
  Take(door.fd, 1000);
  Send(door.fd, "U");
  Take(door.fd, 1000);
  auto start = Clock::now(), last = start;
  std::string got;
  if (gapMs == 0) {
    std::string all;
    for (const auto& k : keys) all += k;
    Send(door.fd, all);
  } else {
    for (const auto& k : keys) {
      Send(door.fd, k);
      got += ReadFor(door.fd, gapMs, last);
    }
  }
  got += Take(door.fd, 1000, &last);
  StopDoor(door);
  return {got.size(), std::chrono::duration<double>(last - start).count()};
}

bool LineTable(const char* program, const std::string& work) {
  bool met = true;
  printf("on a slow line (a relay at the line's rate; from page 1 of the first record)\n");
  printf("%-10s %-34s %8s %9s %8s\n", "bit/s", "keys", "bytes", "seconds", "x one N");
  const std::vector<std::string> one = {"N"}, five(5, "N");
  for (int rate : {9600, 2400}) {
    LineResult single = OnLine(program, work, rate, one, 0);
    LineResult burst = OnLine(program, work, rate, five, 0);
    LineResult typed = OnLine(program, work, rate, five, 250);
    printf("%-10d %-34s %8zu %9.2f\n", rate, "N", single.bytes, single.seconds);
    double x = double(burst.bytes) / double(single.bytes);
    bool ok = rate != 9600 || (x <= 1.3 && burst.seconds <= 2.5);
    met &= ok;
    printf("%-10d %-34s %8zu %9.2f %8.2f%s\n", rate, "N N N N N in one write", burst.bytes, burst.seconds, x,
           ok ? "" : "  MISSED (1.3x, 2.5 s)");
    printf("%-10d %-34s %8zu %9.2f %8.2f\n", rate, "N N N N N, 250 ms apart", typed.bytes, typed.seconds,
           double(typed.bytes) / double(single.bytes));
  }
  return met;
}

// ---- The renderer's time ----

// The frames of the visit computed in this process from the scripted
// host's screens, for a terminal of 80x25 that takes CP437 as it is: the
// time they take in all (the waits where nothing changed included) and the
// longest frame; best of five runs.
void FrameTime(const std::string& work) {
  double best = 0, bestLongest = 0;
  int frames = 0, waits = 0;
  for (int run = 0; run < 5; ++run) {
    HostSettings settings;
    settings.systemDir = FreshDemo(work + "/cpu");
    settings.remoteLink = 1;
    std::string error;
    if (!Script::Start(settings, error)) {
      fprintf(stderr, "%s\n", error.c_str());
      exit(1);
    }
    Script::DiscardOutput(true);
    TerminalView view;
    ViewStart(view, ScreenColumns, ScreenRows, true);
    double total = 0, longest = 0;
    int n = 0, calls = 0;
    Script::OnWait = [&] {
      std::string out;
      auto start = Clock::now();
      ViewRender(view, Screen, out);
      double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      total += ms;
      longest = std::max(longest, ms);
      n += !out.empty();
      ++calls;
    };
    for (const std::string& k : Visit) {
      Script::Remote(k);
      if (k == "\x1b") Script::RemoteQuiet();
    }
    Script::Run(RunMainMenu);
    Script::OnWait = nullptr;
    Script::Stop();
    if (run == 0 || total < best) {
      best = total;
      bestLongest = longest;
      frames = n;
      waits = calls;
    }
  }
  printf("the visit's %d frames at %d waits computed in %.2f ms in all, the longest in %.2f ms\n", frames, waits,
         best, bestLongest);
}

// ---- Idle ----

long ContextSwitches(pid_t pid) {
  long total = 0;
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::ifstream status(task.path() / "status");
    std::string line;
    while (std::getline(status, line))
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0) total += std::atol(line.c_str() + 24);
  }
  return total;
}

bool Idle(const char* program, const std::string& work) {
  Door door = StartDoor(program, FreshDemo(work + "/idle"), 0, {"--idle-minutes", "0"});
  Take(door.fd);
  Send(door.fd, "U");
  Take(door.fd);
  long before = ContextSwitches(door.pid);
  std::this_thread::sleep_for(std::chrono::seconds(10));
  long wakeups = ContextSwitches(door.pid) - before;
  StopDoor(door);
  printf("idle with --idle-minutes 0: %ld wake-ups in 10 s (target 0)%s\n", wakeups, wakeups ? "  MISSED" : "");
  return wakeups == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: wire_bench PROGRAM [steps|visit|cpu|line|idle...]\n");
    return 2;
  }
  signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> sections(argv + 2, argv + argc);
  if (sections.empty()) sections = {"steps", "visit", "cpu", "line", "idle"};
  std::string work = std::filesystem::temp_directory_path() / ("torvex-wire-" + std::to_string(getpid()));
  std::filesystem::create_directories(work);
  bool met = true;
  for (const std::string& s : sections) {
    if (s == "steps") met &= StepTable(argv[1], work);
    else if (s == "visit") met &= VisitFloor(argv[1], work);
    else if (s == "line") met &= LineTable(argv[1], work);
    else if (s == "idle") met &= Idle(argv[1], work);
    else if (s == "cpu") FrameTime(work);
    else {
      fprintf(stderr, "unknown section %s\n", s.c_str());
      return 2;
    }
    printf("\n");
  }
  std::filesystem::remove_all(work);
  return met ? 0 : 1;
}
