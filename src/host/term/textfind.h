// Text search over CP437 bytes without regard to case: the ASCII letters and
// the CP437 letters that exist in both cases fold to their capitals. The
// host's HostFindText and the search through the user records share it.
#pragma once
#include <cstddef>
#include <cstdint>

// The capital of a CP437 letter; every other byte is itself. For the tests
// (the scans fold through the table itself).
uint8_t Cp437Fold(uint8_t c);

// A pattern made ready for many searches. It refers to the pattern's bytes,
// which must stay as they are while it is used.
struct FoldedText {
  const uint8_t* bytes = nullptr;
  size_t size = 0;    // 0: finds nothing
  uint8_t lead[2]{};  // the bytes that fold to the pattern's first
};
// The pattern of HostFindText's rules: an empty one, or one longer than
// limit, finds nothing.
FoldedText FoldedTextOf(const char* pattern, int limit);

// The first byte in [from, end) that folds to the pattern's first, or end.
const char* FoldedLeadScan(const char* from, const char* end, const FoldedText& pattern);
// The pattern's bytes stand at `at` (which holds at least pattern.size).
bool FoldedMatchAt(const char* at, const FoldedText& pattern);
// The first place in text[0, size) where the pattern stands, or -1
// (HostFindText's; the record search scans its fields with the two above).
long FoldedFind(const char* text, size_t size, const FoldedText& pattern);
