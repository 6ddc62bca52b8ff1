// The remote caller's bytes turned into whole keys, one decoder for every
// wait that reads them. A sequence after ESC [ or ESC O is read to its final
// byte and then mapped or dropped as a whole, so that no byte of it is ever
// taken for a typed character or a command. Pure: bytes in, keys out; the
// waits do the waiting for the rest of a sequence.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// How the caller's terminal sends Backspace and Delete.
enum class RemoteKeys : uint8_t {
  Bbs,  // ANSI-BBS terminals: 0x7F is Delete, 0x08 Backspace
  Vt,   // Linux terminals (xterm, the console, tmux): 0x7F is Backspace, ESC [ 3 ~ Delete
};

struct RemoteKeyDecoder {
  RemoteKeys keys = RemoteKeys::Bbs;
  std::string pending;    // ESC and the bytes of its sequence so far
  bool overlong = false;  // the sequence outgrew MaxEscapeSequence: dropped at its end
};

constexpr int RemoteKeyMore = -1;  // a sequence has begun: its next byte is wanted
constexpr int RemoteKeyNone = -2;  // the bytes gave no key: dropped whole

// Takes one byte of the caller: a key code, RemoteKeyMore or RemoteKeyNone.
// The keys are the editors' own (characters, and Up, Down, Left, Right,
// Home, End and Delete as scan codes); function keys, Insert, PgUp, PgDn,
// reports and every unknown sequence give none. ESC and any byte but "[",
// "O" or another ESC give none either; a second ESC begins a new sequence.
int RemoteKeyFeed(RemoteKeyDecoder& decoder, uint8_t b);
// Only ESC has come so far: a wait that knows an Escape key takes it as one
// once nothing followed within its wait.
bool RemoteKeyLoneEscape(const RemoteKeyDecoder& decoder);
// Nothing came within the wait for the next byte. A lone ESC ends there:
// 27 where the wait knows an Escape key (escapeKey), RemoteKeyNone
// otherwise, so that the caller's next byte is a key of its own. A sequence
// begun further (ESC [ ...) waits on: RemoteKeyMore.
int RemoteKeyQuiet(RemoteKeyDecoder& decoder, bool escapeKey);

// Every key of the bytes fed one after the other; an unfinished sequence at
// their end gives nothing. For the tests and fuzzers.
std::vector<uint16_t> RemoteKeyDecode(RemoteKeys keys, std::string_view bytes);

// The form a terminal type (as a telnet client names it, any case) sends;
// false for a type not known to prefer either.
bool RemoteKeysOfTerminal(std::string_view type, RemoteKeys& keys);
