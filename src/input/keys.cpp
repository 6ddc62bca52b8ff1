#include "input/keys.h"

KeyCode GetKey() {
  for (;;) {
    // The local keyboard goes first, so the sysop can always step in.
    if (KeyCode k = HostPollLocal()) return k;
    if (!RemoteLink) continue;
    int b = HostPollRemote();
    if (b < 0) continue;
    RemoteKeyDecoder decoder;
    decoder.keys = HostRemoteKeys();
    int k = RemoteKeyFeed(decoder, static_cast<uint8_t>(b));
    // The rest of a sequence may still be on its way: wait for it, however
    // the caller's packets split it (the idle limit ends a wait for ever).
    while (k == RemoteKeyMore)
      if (uint8_t next = HostReadRemote()) k = RemoteKeyFeed(decoder, next);
    if (k >= 0) return static_cast<KeyCode>(k);
  }
}
