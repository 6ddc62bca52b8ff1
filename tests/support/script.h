// The scripted backend: keys come from queues, output goes into the screen
// model and a byte log of the output as printed (the real backends send
// frames of the model instead; see OnWait). When both queues run dry the run ends, as if the
// caller had left (no test ever hangs on a wait).
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "host/services/services.h"

namespace Script {

// Opens the host with the settings and switches to the scripted backend.
bool Start(const HostSettings& settings, std::string& error);
void Stop();

void Key(uint16_t key);               // one local key code
void Type(std::string_view text);     // local keys, one per character
void Remote(std::string_view bytes);  // bytes from the remote caller
// The caller sends nothing for as long as one wait for the next byte of a
// sequence lasts: that wait passes (HostReadRemote gives 0) once.
void RemoteQuiet();
bool Idle();  // both queues empty

const std::string& Output();  // every byte sent since Start or ClearOutput
void ClearOutput();
// While on, sent bytes are not kept (long runs such as benchmarks); the
// screen model is still fed. Start turns it off.
void DiscardOutput(bool on);

int DelayCount();
uint64_t DelayTotal();
// Called on every HostDelay with its argument (for tests that free a lock).
extern std::function<void(uint32_t)> OnDelay;
// Called with the bytes of every write to the terminal, as they are sent
// (a child process that tells its test how far a run has come).
extern std::function<void(std::string_view)> OnWrite;
// Called at every wait and delay, where a real backend sends its frame: the
// byte log stays the output as printed, and tests of the frames render the
// screen model here.
extern std::function<void()> OnWait;

// Runs fn under the host as the entry would run: true when it returned,
// false when it ended through ExitToHost or the script running dry.
bool Run(const std::function<void()>& fn);

}  // namespace Script
