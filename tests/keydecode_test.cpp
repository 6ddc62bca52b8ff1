// The local terminal's key decoder: what real terminals send, and the
// boundaries of the Escape key's wait.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/term/keydecode.h"
#include "input/keys.h"

namespace {

// Runs the bytes through a fresh decoder, so no case inherits another's pending state. The second
// argument of KeyDecode is the time passed since the call before, in milliseconds. The second call
// brings no bytes but a full timeout, so a trailing ESC comes out as 27 and an unfinished sequence
// disappears.
std::vector<uint16_t> Decode(std::string_view bytes, bool utf8 = false) {
  KeyDecoder d;
  d.utf8 = utf8;
  std::vector<uint16_t> keys;
  KeyDecode(d, 0, bytes, keys);
  KeyDecode(d, EscapeTimeoutMs, "", keys);  // settle what is left
  return keys;
}

// bytes is a std::string so that a case can hold a NUL, given an explicit length. In keys,
// characters are their own code, while function keys have a zero low byte, as F1 is 0x3B00.
struct Case {
  const char* what;
  std::string bytes;
  std::vector<uint16_t> keys;
};

const std::vector<uint16_t> None;

}  // namespace

// One key has several spellings, depending on the terminal, and each must give the same code. A
// modifier changes nothing: ESC [ 1 ; 5 A is KeyUp just as ESC [ A is.
TEST(KeyDecodeTest, SequencesOfRealTerminals) {
  // clang-format off
  const Case cases[] = {
      {"xterm arrows", "\x1b[A\x1b[B\x1b[C\x1b[D", {KeyUp, KeyDown, KeyRight, KeyLeft}},
      {"application arrows", "\x1bOA\x1bOB\x1bOC\x1bOD", {KeyUp, KeyDown, KeyRight, KeyLeft}},
      {"Home", "\x1b[H\x1bOH\x1b[1~\x1b[7~", {KeyHome, KeyHome, KeyHome, KeyHome}},
      {"End", "\x1b[F\x1bOF\x1b[4~\x1b[8~\x1b[K", {KeyEnd, KeyEnd, KeyEnd, KeyEnd, KeyEnd}},
      {"Delete", "\x1b[3~", {KeyDelete}},
      {"Insert", "\x1b[2~\x1b[@", {ScanInsert, ScanInsert}},
      {"PgUp PgDn", "\x1b[5~\x1b[6~\x1b[V\x1b[U", {ScanPageUp, ScanPageDown, ScanPageUp, ScanPageDown}},
      {"F1-F4 xterm", "\x1bOP\x1bOQ\x1bOR\x1bOS", {0x3B00, 0x3C00, 0x3D00, 0x3E00}},
      {"F1-F4 rxvt", "\x1b[11~\x1b[12~\x1b[13~\x1b[14~", {0x3B00, 0x3C00, 0x3D00, 0x3E00}},
      {"F1-F5 linux", "\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E", {0x3B00, 0x3C00, 0x3D00, 0x3E00, 0x3F00}},
      {"F5-F12", "\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~\x1b[23~\x1b[24~",
       {0x3F00, 0x4000, 0x4100, 0x4200, 0x4300, 0x4400, 0x8500, 0x8600}},
      {"modifiers are read and ignored", "\x1b[1;5A\x1b[1;2H\x1b[3;5~\x1b[11;2~\x1b[1;3P",
       {KeyUp, KeyHome, KeyDelete, 0x3B00, 0x3B00}},
  };
  // clang-format on
  for (const Case& c : cases) EXPECT_EQ(Decode(c.bytes), c.keys) << c.what;
}

// The plain character that ends most cases shows where decoding resumes: in ESC [ 2 $ y z the y is
// the final byte and goes with the sequence, and only z is a key.
TEST(KeyDecodeTest, UnknownSequencesAreDroppedWhole) {
  // clang-format off
  const Case cases[] = {
      {"unknown final", "\x1b[E\x1b[Zx", {'x'}},
      {"unknown number", "\x1b[99~\x1b[16~\x1b[~y", {'y'}},
      {"reports and private modes", "\x1b[?1;2c\x1b[<0;10;5M\x1b[>0;95;0c\x1b[2$yz", {'z'}},
      {"unknown linux key", "\x1b[[Zq", {'q'}},
      {"unknown SS3", "\x1bOxq\x1bO5Aw", {'q', KeyUp, 'w'}},
      {"Alt with a key", "\x1bx\x1b\x7f\x1b\r!", {'!'}},
      {"overlong sequence", "\x1b[" + std::string(100, '1') + "A" + "\x1b[A",  {KeyUp}},
      {"huge number", "\x1b[99999999999999999999~k", {'k'}},
      // A control byte cannot be part of a sequence: it ends it and counts.
      {"broken sequence", "\x1b[1\r\x1bO\x03", {13, 3}},
  };
  // clang-format on
  for (const Case& c : cases) EXPECT_EQ(Decode(c.bytes), c.keys) << c.what;
}

// Here utf8 is off, so 0x82 and 0xC9 pass through unchanged. Of two ESC bytes, the second settles
// the first as 27 at once, and Decode's closing call settles the second. The remote line differs:
// there ESC ESC [ A gives KeyUp alone.
TEST(KeyDecodeTest, CharactersAndControlKeys) {
  // clang-format off
  const Case cases[] = {
      {"letters", "Qq1 ", {'Q', 'q', '1', ' '}},
      {"Backspace either way", std::string("\x7f\x08", 2), {8, 8}},
      {"Enter as CR, or as LF when typed ahead of raw mode", "\r\n", {13, 13}},
      {"flow and signal keys arrive", "\x11\x13\x03\x1a\r", {0x11, 0x13, 3, 0x1A, 13}},
      {"NUL is no key", std::string("\0a", 2), {'a'}},
      {"raw CP437", "\x82\xC9", {0x82, 0xC9}},
      {"Escape twice", "\x1b\x1b", {27, 27}},
      {"Escape then a sequence", "\x1b\x1b[A", {27, KeyUp}},
  };
  // clang-format on
  for (const Case& c : cases) EXPECT_EQ(Decode(c.bytes), c.keys) << c.what;
}

// C3 A9 is U+00E9, which CP437 has at 0x82. The overlong E0 83 87 would come to U+00C7, a letter
// CP437 does have, so it must be refused for its form. A broken character loses only its own
// bytes: the z after C3 stays.
TEST(KeyDecodeTest, Utf8InputBecomesCp437) {
  // clang-format off
  const Case cases[] = {
      {"accents", "\xC3\xA9\xC3\x9C", {0x82, 0x9A}},               // é Ü
      {"box and block", "\xE2\x95\x90\xE2\x96\x88", {0xCD, 0xDB}},  // ═ █
      {"no CP437 form", "\xE2\x82\xAC\xF0\x9F\x98\x80z", {'z'}},     // € and an emoji
      {"overlong forms", "\xC0\x80\xE0\x83\x87y", {'y'}},
      {"broken character", "\xC3z\xA9w", {'z', 'w'}},
      {"ASCII unchanged", "ab", {'a', 'b'}},
  };
  // clang-format on
  for (const Case& c : cases) EXPECT_EQ(Decode(c.bytes, true), c.keys) << c.what;
}

// KeyDecodeWait gives the milliseconds left before a pending ESC settles, or -1 when nothing is
// pending. Elapsed times add up over calls without bytes, and reaching the timeout exactly is
// enough.
TEST(KeyDecodeTest, LoneEscapeWaitsForTheTimeout) {
  KeyDecoder d;
  std::vector<uint16_t> keys;
  KeyDecode(d, 0, "\x1b", keys);
  EXPECT_EQ(KeyDecodeWait(d), int(EscapeTimeoutMs));
  KeyDecode(d, EscapeTimeoutMs - 1, "", keys);
  EXPECT_EQ(keys, None);
  EXPECT_EQ(KeyDecodeWait(d), 1);
  KeyDecode(d, 1, "", keys);
  EXPECT_EQ(keys, std::vector<uint16_t>{27});
  EXPECT_EQ(KeyDecodeWait(d), -1);
}

// The waits add up to nearly three timeouts, yet none reaches one by itself, so the sequence stays
// whole.
TEST(KeyDecodeTest, SequenceArrivingWithinTheTimeoutIsOneKey) {
  KeyDecoder d;
  std::vector<uint16_t> keys;
  KeyDecode(d, 0, "\x1b", keys);
  KeyDecode(d, EscapeTimeoutMs - 1, "[", keys);
  KeyDecode(d, EscapeTimeoutMs - 1, "1;5", keys);  // the wait starts again with each byte
  KeyDecode(d, EscapeTimeoutMs - 1, "A", keys);
  EXPECT_EQ(keys, std::vector<uint16_t>{KeyUp});
}

TEST(KeyDecodeTest, BytesAfterTheTimeoutAreKeysOfTheirOwn) {
  KeyDecoder d;
  std::vector<uint16_t> keys;
  KeyDecode(d, 0, "\x1b", keys);
  // The elapsed time is applied before the new bytes: ESC settles as 27 first, and [A then has no
  // sequence to join.
  KeyDecode(d, EscapeTimeoutMs, "[A", keys);
  EXPECT_EQ(keys, (std::vector<uint16_t>{27, '[', 'A'}));
  // A partial sequence that times out is dropped, never leaked as characters.
  keys.clear();
  // The same decoder goes on, as clearing keys leaves its state alone; the call before left
  // nothing pending.
  KeyDecode(d, 0, "\x1b[1;", keys);
  KeyDecode(d, EscapeTimeoutMs, "5A", keys);
  EXPECT_EQ(keys, (std::vector<uint16_t>{'5', 'A'}));
  keys.clear();
  // ESC O is already a partial sequence, so its timeout gives neither 27 nor the letter O.
  KeyDecode(d, 0, "\x1bO", keys);
  KeyDecode(d, EscapeTimeoutMs, "", keys);
  EXPECT_EQ(keys, None);
}

// Feeding one byte a call makes the decoder carry its state across every boundary, also between
// the two bytes of a UTF-8 character. The 10 ms steps must stay below EscapeTimeoutMs, or the
// sequences would fall apart.
TEST(KeyDecodeTest, SequenceSplitAcrossReads) {
  KeyDecoder d;
  std::vector<uint16_t> keys;
  for (char c : std::string("\x1b[3~\x1b[[B\xC3\xA9")) {
    d.utf8 = true;
    KeyDecode(d, 10, std::string(1, c), keys);
  }
  EXPECT_EQ(keys, (std::vector<uint16_t>{KeyDelete, 0x3C00, 0x82}));
  // No settling call was made, so -1 shows that the last byte completed its character.
  EXPECT_EQ(KeyDecodeWait(d), -1);
}
