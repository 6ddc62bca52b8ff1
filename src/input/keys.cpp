#include "input/keys.h"

#include "host/host.h"

namespace {

// The rest of an escape sequence may still be on its way: wait for it.
uint8_t NextRemoteByte() {
  uint8_t b;
  while ((b = HostReadRemote()) == 0) {
  }
  return b;
}

// Final byte of ESC [ x as an ANSI-BBS terminal sends it; -1 when unknown.
int CsiKey(uint8_t final) {
  switch (final) {
    case 'A': return KeyUp;
    case 'B': return KeyDown;
    case 'C': return KeyRight;
    case 'D': return KeyLeft;
    case 'H': return KeyHome;
    case 'K': return KeyEnd;
    default: return -1;
  }
}

// One remote byte turned into a key; -1 when it (and what followed) gave none.
int RemoteKey(int b) {
  if (b == 0x7F) return KeyDelete;  // ANSI-BBS terminals send Delete as DEL
  if (b != 0x1B) return b;
  if (NextRemoteByte() != '[') return -1;
  return CsiKey(NextRemoteByte());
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
