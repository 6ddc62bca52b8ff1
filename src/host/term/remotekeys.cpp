#include "host/term/remotekeys.h"

#include <cctype>

#include "host/term/keydecode.h"
#include "host/term/keys.h"

namespace {

constexpr uint8_t Esc = 0x1B;

// The keys the editors act on; every other key of a sequence is dropped.
constexpr uint16_t EditingKeys[] = {ScanUp, ScanDown, ScanLeft, ScanRight, ScanHome, ScanEnd, ScanDelete};

uint16_t EditingKey(uint16_t key) {
  for (uint16_t k : EditingKeys)
    if (k == key) return key;
  return 0;
}

int PlainKey(RemoteKeys keys, uint8_t b) {
  if (b == 0x7F) return keys == RemoteKeys::Bbs ? ScanDelete : 8;
  return b;
}

void Reset(RemoteKeyDecoder& d) {
  d.pending.clear();
  d.overlong = false;
}

struct TerminalForm {
  const char* prefix;
  RemoteKeys keys;
};

// The terminal types telnet clients name, by their first letters. Linux
// terminals and the multiplexers that run in them send 0x7F for Backspace;
// the BBS terminals (SyncTERM, NetRunner, and whatever calls itself ANSI)
// send it for Delete.
// clang-format off
constexpr TerminalForm TerminalForms[] = {
    {"xterm", RemoteKeys::Vt},    {"linux", RemoteKeys::Vt},  {"vt1", RemoteKeys::Vt},
    {"vt2", RemoteKeys::Vt},      {"screen", RemoteKeys::Vt}, {"tmux", RemoteKeys::Vt},
    {"rxvt", RemoteKeys::Vt},     {"putty", RemoteKeys::Vt},
    {"ansi", RemoteKeys::Bbs},    {"syncterm", RemoteKeys::Bbs}, {"netrunner", RemoteKeys::Bbs},
    {"pcansi", RemoteKeys::Bbs},
};
// clang-format on

bool StartsWith(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  return true;
}

}  // namespace

int RemoteKeyFeed(RemoteKeyDecoder& d, uint8_t b) {
  if (d.pending.empty()) {
    if (b != Esc) return PlainKey(d.keys, b);
    d.pending.assign(1, static_cast<char>(b));
    return RemoteKeyMore;
  }
  d.pending.push_back(static_cast<char>(b));
  if (d.pending.size() == 2) {
    if (b == '[' || b == 'O') return RemoteKeyMore;
    Reset(d);
    // ESC and another byte: both dropped. A second ESC begins a sequence of
    // its own (Alt with a cursor key), which is read whole like any other.
    if (b == Esc) return RemoteKeyFeed(d, b);
    return RemoteKeyNone;
  }
  uint16_t key;
  switch (ContinueEscape(d.pending, d.overlong, key)) {
    case EscapeStep::More: return RemoteKeyMore;
    case EscapeStep::Done: {
      uint16_t k = EditingKey(key);
      Reset(d);
      return k ? k : RemoteKeyNone;
    }
    case EscapeStep::Broken: break;
  }
  // A byte that cannot belong to the sequence ends it: what came is
  // dropped, and the byte counts on its own.
  Reset(d);
  return RemoteKeyFeed(d, b);
}

bool RemoteKeyLoneEscape(const RemoteKeyDecoder& d) {
  return d.pending.size() == 1 && static_cast<uint8_t>(d.pending[0]) == Esc;
}

int RemoteKeyQuiet(RemoteKeyDecoder& d, bool escapeKey) {
  if (!RemoteKeyLoneEscape(d)) return d.pending.empty() ? RemoteKeyNone : RemoteKeyMore;
  Reset(d);
  return escapeKey ? 27 : RemoteKeyNone;
}

std::vector<uint16_t> RemoteKeyDecode(RemoteKeys keys, std::string_view bytes) {
  RemoteKeyDecoder d;
  d.keys = keys;
  std::vector<uint16_t> out;
  for (char c : bytes) {
    int k = RemoteKeyFeed(d, static_cast<uint8_t>(c));
    if (k >= 0) out.push_back(static_cast<uint16_t>(k));
  }
  return out;
}

bool RemoteKeysOfTerminal(std::string_view type, RemoteKeys& keys) {
  for (const TerminalForm& f : TerminalForms) {
    if (StartsWith(type, f.prefix)) {
      keys = f.keys;
      return true;
    }
  }
  return false;
}
