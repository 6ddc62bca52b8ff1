/*
 * Finds a pattern in CP437 text without regard to case by comparing both through one 256-byte
 * folding table. A pattern is first prepared with the two bytes its first letter may appear as;
 * the scan then looks for either of them, and the full compare runs only at those places. The
 * prepared pattern holds a pointer to the caller's bytes, not a copy.
 */
#include "host/term/textfind.h"

#include <array>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

uint8_t FoldOne(uint8_t c) {
  if (c >= 'a' && c <= 'z') return static_cast<uint8_t>(c - 0x20);
  switch (c) {
    case 0x87: return 0x80;  // c cedilla
    case 0x81: return 0x9A;  // u umlaut
    case 0x82: return 0x90;  // e acute
    case 0x84: return 0x8E;  // a umlaut
    case 0x86: return 0x8F;  // a ring
    case 0x91: return 0x92;  // ae
    case 0x94: return 0x99;  // o umlaut
    case 0xA4: return 0xA5;  // n tilde
    default: return c;
  }
}

const std::array<uint8_t, 256> Fold = [] {
  std::array<uint8_t, 256> t{};
  for (int c = 0; c < 256; ++c) t[size_t(c)] = FoldOne(uint8_t(c));
  return t;
}();

// The small letter of each capital (at most two bytes fold to one); every
// other byte is itself.
const std::array<uint8_t, 256> Small = [] {
  std::array<uint8_t, 256> t{};
  for (int c = 0; c < 256; ++c) t[size_t(c)] = uint8_t(c);
  // Reads Fold, so this table must stay defined after it: initializers in one file run in the
  // order they stand.
  for (int c = 0; c < 256; ++c)
    if (Fold[size_t(c)] != c) t[Fold[size_t(c)]] = uint8_t(c);
  return t;
}();

}  // namespace

uint8_t Cp437Fold(uint8_t c) { return Fold[c]; }

FoldedText FoldedTextOf(const char* pattern, int limit) {
  FoldedText p;
  if (!pattern || !*pattern || limit <= 0) return p;
  // Looking one byte past limit is enough to tell an overlong pattern, without walking to its end.
  size_t m = strnlen(pattern, static_cast<size_t>(limit) + 1);
  if (m > static_cast<size_t>(limit)) return p;
  p.bytes = reinterpret_cast<const uint8_t*>(pattern);
  p.size = m;
  p.lead[0] = Fold[p.bytes[0]];
  p.lead[1] = Small[p.lead[0]];
  return p;
}

const char* FoldedLeadScan(const char* from, const char* end, const FoldedText& pattern) {
  const uint8_t a = pattern.lead[0], b = pattern.lead[1];
#if defined(__SSE2__)
  const __m128i va = _mm_set1_epi8(char(a)), vb = _mm_set1_epi8(char(b));
  for (; end - from >= 16; from += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    int mask = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, va), _mm_cmpeq_epi8(v, vb)));
    // The lowest set bit is the earliest matching byte of the 16.
    if (mask) return from + __builtin_ctz(unsigned(mask));
  }
#endif
  for (; from < end; ++from)
    if (uint8_t(*from) == a || uint8_t(*from) == b) return from;
  return end;
}

bool FoldedMatchAt(const char* at, const FoldedText& pattern) {
  for (size_t k = 0; k < pattern.size; ++k)
    if (Fold[uint8_t(at[k])] != Fold[pattern.bytes[k]]) return false;
  return true;
}

long FoldedFind(const char* text, size_t size, const FoldedText& pattern) {
  if (pattern.size == 0 || pattern.size > size) return -1;
  // With 10 bytes of text and a pattern of 3, starts 0 to 7 are tried, so no compare reads past
  // the text.
  const char* last = text + (size - pattern.size) + 1;  // a match starts before this
  for (const char* p = text; (p = FoldedLeadScan(p, last, pattern)) < last; ++p)
    if (FoldedMatchAt(p, pattern)) return long(p - text);
  return -1;
}
