#include "input/keys.h"

namespace {

// The rest of an escape sequence may still be on its way: wait for it.
uint8_t NextRemoteByte() {
  uint8_t b;
  while ((b = HostReadRemote()) == 0) {
  }
  return b;
}

// One remote byte turned into a key; -1 when it (and what followed) gave none.
int RemoteKey(int b) {
  if (b != 0x1B) return RemoteByteKey(static_cast<uint8_t>(b));
  if (NextRemoteByte() != '[') return -1;
  uint16_t key = RemoteCsiKey(NextRemoteByte());
  return key ? key : -1;
}

}  // namespace

KeyCode GetKey() {
  for (;;) {
    // The local keyboard goes first, so the sysop can always step in.
    if (KeyCode k = HostPollLocal()) return k;
    if (!RemoteLink) continue;
    int b = HostPollRemote();
    if (b < 0) continue;
    int k = RemoteKey(b);
    if (k >= 0) return static_cast<KeyCode>(k);
  }
}
