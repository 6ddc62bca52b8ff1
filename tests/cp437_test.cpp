// CP437 to UTF-8 at the terminal's edge, checked against an independent
// table (Python's cp437 codec) and by a round trip through the key decoder.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "host/term/cp437.h"
#include "host/term/keydecode.h"

namespace {

// The 256 code points of Python's cp437 codec, or empty without python3.
std::vector<long> PythonTable() {
  std::vector<long> table;
  FILE* p = popen(
      "python3 -c \"print(' '.join(str(ord(bytes([b]).decode('cp437'))) for b in range(256)))\" 2>/dev/null", "r");
  if (!p) return table;
  long v;
  while (fscanf(p, "%ld", &v) == 1) table.push_back(v);
  pclose(p);
  return table;
}

std::string Utf8(const std::string& cp437) {
  std::string out;
  Cp437ToUtf8(cp437.data(), cp437.size(), out);
  return out;
}

}  // namespace

TEST(Cp437Test, TableMatchesPythonCodec) {
  std::vector<long> table = PythonTable();
  if (table.size() != 256) GTEST_SKIP() << "python3 is not available";
  for (int b = 0; b < 256; ++b) EXPECT_EQ(long(Cp437ToUnicode(uint8_t(b))), table[b]) << "byte " << b;
}

TEST(Cp437Test, EveryByteRoundTrips) {
  for (int b = 0; b < 256; ++b) {
    char32_t u = Cp437ToUnicode(uint8_t(b));
    EXPECT_EQ(Cp437FromUnicode(u), b) << "byte " << b;
    if (b < 0x80) continue;
    // What the terminal shows is what it sends back when the character is typed.
    KeyDecoder d;
    d.utf8 = true;
    std::vector<uint16_t> keys;
    KeyDecode(d, 0, Utf8(std::string(1, char(b))), keys);
    EXPECT_EQ(keys, std::vector<uint16_t>{uint16_t(b)}) << "byte " << b;
  }
  EXPECT_EQ(Cp437FromUnicode(U'\u20AC'), -1);  // the euro sign has no CP437 byte
}

TEST(Cp437Test, Utf8Forms) {
  EXPECT_EQ(Utf8("\xC9\xCD\xBB"), "\u2554\u2550\u2557");  // a frame's top
  EXPECT_EQ(Utf8("\x82t\xE9"), "\u00E9t\u0398");
  EXPECT_EQ(Utf8("\xFF"), "\u00A0");
  // Control bytes and ANSI sequences pass unchanged.
  std::string controls = "\x1b[2J\x1b[0;1;37;44m\r\n\b\x07";
  EXPECT_EQ(Utf8(controls), controls);
  EXPECT_EQ(Utf8(std::string("\0", 1)), std::string("\0", 1));
}
