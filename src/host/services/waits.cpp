// The host's waits: keys from either side, questions, the host's own line
// input, the listing line counter, the pause, and the end of an idle run.
#include <cctype>
#include <cstring>
#include <string>

#include "host/host.h"
#include "host/io/backend.h"
#include "host/services/services.h"

namespace {

int linesCounted;

// A wait that found nothing asks whether the caller has been idle too long.
void CheckIdle() {
  if (!Backend.IdleExpired) return;
  if (uint32_t limit = Backend.IdleExpired()) EndIdleRun(limit);
}

}  // namespace

uint16_t HostPollLocal() {
  uint16_t key = Backend.PollLocal();
  if (!key) CheckIdle();
  return key;
}

int HostPollRemote() { return RemoteLink ? Backend.PollRemote() : -1; }

uint8_t HostReadRemote() {
  if (!RemoteLink) return 0;
  uint8_t b = Backend.ReadRemote();
  if (!b) CheckIdle();
  return b;
}

void EndIdleRun(uint32_t limit) {
  uint32_t seconds = (limit + 999) / 1000;
  bool minutes = seconds % 60 == 0;
  uint32_t count = minutes ? seconds / 60 : seconds;
  // On a clear screen, so that the notice never runs into the page below it.
  HostPrint("\f\x04No key was pressed for %u %s%s: the session ends.\x07\n", count, minutes ? "minute" : "second",
            count == 1 ? "" : "s");
  ExitToHost();
}

RemoteKeys HostRemoteKeys() { return BackendRemoteKeys; }

int HostRemoteKey(uint8_t b, bool escapeKey) {
  RemoteKeyDecoder decoder;
  decoder.keys = HostRemoteKeys();
  int k = RemoteKeyFeed(decoder, b);
  // A wait that passes with nothing ends a lone ESC; the idle limit ends a
  // wait for the rest of a sequence.
  while (k == RemoteKeyMore) {
    uint8_t next = HostReadRemote();
    k = next ? RemoteKeyFeed(decoder, next) : RemoteKeyQuiet(decoder, escapeKey);
  }
  return k >= 0 ? k : -1;
}

uint16_t HostNextKey() {
  for (;;) {
    uint16_t key = HostPollLocal();
    if (key) return key;
    if (!RemoteLink) continue;
    int b = HostPollRemote();
    if (b < 0) continue;
    // The same keys as GetKey gives, with one more: ESC with nothing after
    // it within the wait is the Escape key.
    int k = HostRemoteKey(static_cast<uint8_t>(b), true);
    if (k >= 0) return static_cast<uint16_t>(k);
  }
}

char HostWaitKey() {
  uint16_t key = HostNextKey();
  return key < 0x100 ? static_cast<char>(key) : 0;
}

void HostAwaitKey() { HostNextKey(); }

char HostWaitKeys(const char* allowed) {
  for (;;) {
    uint16_t key = HostNextKey();
    if (key == 0 || key >= 0x100) continue;
    char c = static_cast<char>(key);
    if (std::strchr(allowed, c)) return c;
    char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (upper != c && std::strchr(allowed, upper) && !std::strchr(allowed, c)) return upper;
  }
}

bool HostAsk(int defaultYes) {
  HostPrint(defaultYes ? "\x07(\x01Y\x07/n) " : "\x07(y/\x01N\x07) ");
  for (;;) {
    char c = HostWaitKey();
    bool yes;
    if (c == 'y' || c == 'Y') yes = true;
    else if (c == 'n' || c == 'N') yes = false;
    else if (c == '\r') yes = defaultYes != 0;
    else continue;
    HostPrint(yes ? "\x06Yes\n" : "\x06No\n");
    return yes;
  }
}

void HostInput(char* buffer, int length, int mode) {
  // The host's own line input for terminals without cursor control:
  // printed text, Backspace erases at the end, Enter ends. A masked input
  // (0x40, a secret) echoes '*' for every character.
  bool masked = mode & 0x40;
  mode &= ~0x60;
  int len = static_cast<int>(strnlen(buffer, length));
  buffer[len] = 0;
  HostPrint("%s", masked ? std::string(size_t(len), '*').c_str() : buffer);
  for (;;) {
    uint16_t key = HostNextKey();
    if (key == 13) {
      HostPrint("\n");
      return;
    }
    if (key == 8 || key == ScanDelete) {
      if (len > 0) {
        buffer[--len] = 0;
        HostPrint("\b \b");
      }
      continue;
    }
    if (key == 0 || key >= 0x100 || key < 0x20 || len >= length) continue;
    char c = static_cast<char>(key);
    if (mode == 2) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (mode == 3 && !std::isdigit(static_cast<unsigned char>(c))) continue;
    buffer[len++] = c;
    buffer[len] = 0;
    HostPrint("%c", masked ? '*' : c);
  }
}

void HostInitLineCounter() { linesCounted = 0; }

bool HostLineCounter() {
  int screen = CurrentUser.ScreenLength;
  if (screen < 5 || screen > 200) screen = 24;
  // Never more than the caller's terminal shows, or the top of the listing
  // scrolls away before the pause.
  if (screen > TerminalRows) screen = TerminalRows;
  if (++linesCounted < screen - 1) return true;
  HostPrint("\x07More (\x01Y\x07/n)? ");
  bool more;
  for (;;) {
    char c = HostWaitKey();
    if (c == 'y' || c == 'Y' || c == '\r' || c == ' ') {
      more = true;
      break;
    }
    if (c == 'n' || c == 'N') {
      more = false;
      break;
    }
  }
  HostPrint("\r                \r");
  linesCounted = 0;
  return more;
}

void HostDelay(uint32_t milliseconds) { Backend.Delay(milliseconds); }


void HostWaitForEnter() {
  Backend.Flush();
  while (HostNextKey() != 13) {
  }
}
