#include "host/term/cp437.h"

#include <array>

// The table is the standard mapping of code page 437 to Unicode.

namespace {

// 0x80-0xFF; the lower half is ASCII.
// clang-format off
const char16_t HighHalf[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};
// clang-format on

void AppendUtf8(char32_t c, std::string& out) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

}  // namespace

char32_t Cp437ToUnicode(uint8_t byte) { return byte < 0x80 ? byte : HighHalf[byte - 0x80]; }

int Cp437FromUnicode(char32_t c) {
  if (c < 0x80) return static_cast<int>(c);
  // Only typed characters come this way: a plain search is quick enough.
  for (int i = 0; i < 128; ++i)
    if (HighHalf[i] == c) return 0x80 + i;
  return -1;
}

namespace {

// The UTF-8 bytes of the upper half, made once: two or three each.
struct Utf8Form {
  uint8_t size;
  char bytes[3];
};
const std::array<Utf8Form, 128> HighUtf8 = [] {
  std::array<Utf8Form, 128> t{};
  for (size_t i = 0; i < 128; ++i) {
    std::string s;
    AppendUtf8(HighHalf[i], s);
    t[i].size = uint8_t(s.size());
    s.copy(t[i].bytes, s.size());
  }
  return t;
}();

}  // namespace

// Runs of ASCII go in one append; each upper-half byte is a table's entry.
void Cp437ToUtf8(const char* bytes, size_t count, std::string& out) {
  const char* p = bytes;
  const char* end = bytes + count;
  while (p < end) {
    const char* run = p;
    while (p < end && static_cast<uint8_t>(*p) < 0x80) ++p;
    out.append(run, size_t(p - run));
    for (; p < end && static_cast<uint8_t>(*p) >= 0x80; ++p) {
      const Utf8Form& f = HighUtf8[static_cast<uint8_t>(*p) - 0x80];
      out.append(f.bytes, f.size);
    }
  }
}

int Utf8Length(uint8_t lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;  // a stray continuation byte or no lead byte at all
}

int32_t Utf8Value(std::string_view s) {
  static constexpr int32_t Smallest[] = {0, 0, 0x80, 0x800, 0x10000};
  int32_t c = static_cast<uint8_t>(s[0]) & (0x7F >> s.size());
  for (size_t i = 1; i < s.size(); ++i) c = (c << 6) | (static_cast<uint8_t>(s[i]) & 0x3F);
  return c < Smallest[s.size()] ? -1 : c;
}

void Utf8ToCp437(Utf8Input& state, std::string_view bytes, std::string& out) {
  std::string& p = state.pending;
  for (char c : bytes) {
    uint8_t b = static_cast<uint8_t>(c);
    if (!p.empty() && (b & 0xC0) != 0x80) p.clear();  // the character broke off
    if (p.empty()) {
      if (b < 0x80) out.push_back(c);
      else if (Utf8Length(b)) p.push_back(c);
      continue;  // a stray continuation byte is nothing typed
    }
    p.push_back(c);
    if (p.size() < static_cast<size_t>(Utf8Length(static_cast<uint8_t>(p[0])))) continue;
    int32_t u = Utf8Value(p);
    p.clear();
    if (u < 0) continue;
    int cp = Cp437FromUnicode(static_cast<char32_t>(u));
    if (cp >= 0x80) out.push_back(static_cast<char>(cp));
  }
}
