// The local terminal's bytes turned into key codes: characters as their code,
// cursor and editing keys as PC scan code x 256, the codes a PC keyboard gives.
// Pure: bytes and the time that passed go in, keys come out, so that the
// console's waiting and the decoding can be tested apart.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/term/keys.h"

// How long the start of an escape sequence waits for the rest of it before a
// lone ESC counts as the Escape key.
constexpr uint32_t EscapeTimeoutMs = 50;
// Longer sequences are read to their end and dropped.
constexpr size_t MaxEscapeSequence = 32;

struct KeyDecoder {
  bool utf8 = false;      // the terminal sends UTF-8: characters become CP437
  std::string pending;    // an escape sequence or UTF-8 character begun
  uint32_t quietMs = 0;   // time since the last pending byte arrived
  bool overlong = false;  // the pending sequence outgrew MaxEscapeSequence
};

// Takes the bytes that arrived after elapsedMs (the time since the previous
// call) and appends the keys they complete. Bytes left pending for
// EscapeTimeoutMs are settled: a lone ESC gives 27, a partial sequence is
// dropped.
void KeyDecode(KeyDecoder& decoder, uint32_t elapsedMs, std::string_view bytes, std::vector<uint16_t>& keys);
// Milliseconds until the pending bytes are settled; -1 when none are pending.
int KeyDecodeWait(const KeyDecoder& decoder);

// Where an escape sequence stands after its last byte arrived (seq begins
// with ESC and holds at least two bytes): More of it is to come; Done, with
// its key (0 for a sequence no key table knows); or Broken, when that byte
// cannot belong to it. Shared by the local and the remote decoders, so that
// both read the same sequences to the same end.
enum class EscapeStep { More, Done, Broken };
EscapeStep ParseEscape(std::string_view seq, uint16_t& key);
// The same for the pending sequence whose last byte just came: one that
// grows past MaxEscapeSequence keeps that length and is marked overlong,
// and an overlong one ends as Done without a key.
EscapeStep ContinueEscape(std::string& pending, bool& overlong, uint16_t& key);
