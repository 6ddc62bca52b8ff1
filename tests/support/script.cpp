/*
 * Plays the caller from two queues, local key codes and remote bytes, through the functions Start
 * hands to HostUseBackend. A local poll or remote read that finds both queues empty calls
 * ExitToHost, and Run turns the HostExit into false. The queues, log and counters are shared by
 * the whole process, so one script runs at a time and Start clears them.
 */
#include "script.h"

#include <deque>

#include "host/host.h"
#include "host/io/backend.h"
#include "host/term/screen.h"

namespace Script {

std::function<void(uint32_t)> OnDelay;
std::function<void()> OnWait;
std::function<void(std::string_view)> OnWrite;

namespace {

std::deque<uint16_t> localKeys;
std::deque<int> remoteBytes;  // Quiet: a wait that passes without a byte
constexpr int Quiet = -1;
std::string output;
int delays;
bool discard;
uint64_t delayTotal;

void Write(const char* bytes, size_t count) {
  if (!discard) output.append(bytes, count);
  if (OnWrite) OnWrite(std::string_view(bytes, count));
}
void Flush() {}

void Waiting() {
  if (OnWait) OnWait();
}

uint16_t PollLocal() {
  // The hook runs before the queues are looked at, so it may still add the key this poll returns.
  Waiting();
  if (localKeys.empty()) {
    if (remoteBytes.empty()) ExitToHost();  // the script is over: end the run
    return 0;
  }
  uint16_t k = localKeys.front();
  localKeys.pop_front();
  return k;
}

// Quiet equals the answer for an empty queue, so a popped one needs no case of its own. An empty
// queue does not end the run here.
int PollRemote() {
  if (remoteBytes.empty()) return -1;
  int b = remoteBytes.front();
  remoteBytes.pop_front();
  return b;  // a quiet spell: nothing waiting this time
}

// As the real backends: NUL bytes are passed over, 0 is a wait that passed.
uint8_t ReadRemote() {
  Waiting();
  while (!remoteBytes.empty() && remoteBytes.front() == 0) remoteBytes.pop_front();
  if (remoteBytes.empty()) {
    if (localKeys.empty()) ExitToHost();
    return 0;
  }
  int b = PollRemote();
  // A Quiet is used up by one wait: ESC, Quiet, '[' reads as 0x1B, 0, '['.
  return b == Quiet ? 0 : static_cast<uint8_t>(b);
}

// No time passes; the wait is only counted and added up.
void Delay(uint32_t ms) {
  Waiting();
  ++delays;
  delayTotal += ms;
  if (OnDelay) OnDelay(ms);
}

}  // namespace

bool Start(const HostSettings& settings, std::string& error) {
  localKeys.clear();
  remoteBytes.clear();
  output.clear();
  delays = 0;
  delayTotal = 0;
  discard = false;
  // Hooks left from before are dropped, so a test sets its own after Start.
  OnDelay = nullptr;
  OnWait = nullptr;
  OnWrite = nullptr;
  ScreenReset();
  HostUseBackend({Write, Flush, PollLocal, PollRemote, ReadRemote, Delay, nullptr});
  return HostOpen(settings, error);
}

void Stop() {
  HostClose();
  OnDelay = nullptr;
  OnWait = nullptr;
  OnWrite = nullptr;
}

void Key(uint16_t key) { localKeys.push_back(key); }
void Type(std::string_view text) {
  for (char c : text) localKeys.push_back(static_cast<uint8_t>(c));
}
void Remote(std::string_view bytes) {
  // Without the cast, a 0xFF byte would become -1 where char is signed, and be taken for Quiet.
  for (char c : bytes) remoteBytes.push_back(static_cast<uint8_t>(c));
}
void RemoteQuiet() { remoteBytes.push_back(Quiet); }
bool Idle() { return localKeys.empty() && remoteBytes.empty(); }

const std::string& Output() { return output; }
void ClearOutput() { output.clear(); }
void DiscardOutput(bool on) { discard = on; }
int DelayCount() { return delays; }
uint64_t DelayTotal() { return delayTotal; }

bool Run(const std::function<void()>& fn) {
  try {
    fn();
    return true;
  } catch (const HostExit&) {
    return false;
  }
}

}  // namespace Script
