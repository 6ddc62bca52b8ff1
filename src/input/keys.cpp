#include "input/keys.h"

KeyCode GetKey() {
  for (;;) {
    // The local keyboard goes first, so the sysop can always step in.
    if (KeyCode k = HostPollLocal()) return k;
    if (!RemoteLink) continue;
    int b = HostPollRemote();
    if (b < 0) continue;
    // A sequence is read whole, so that no byte of it is taken for a key.
    int k = HostRemoteKey(static_cast<uint8_t>(b), false);
    if (k >= 0) return static_cast<KeyCode>(k);
  }
}
