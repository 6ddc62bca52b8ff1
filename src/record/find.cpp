#include "record/find.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>

#include "record/fields.h"

namespace {

constexpr int LongestPattern = 75;

// The searched fields lie close together: one scan over their stretch finds
// the places where the pattern's first letter stands, and a table says which
// field (if any) each place belongs to.
struct FieldMap {
  size_t begin = UserRecordSize, end = 0;
  std::array<int8_t, UserRecordSize> field{};
};

const FieldMap Map = [] {
  FieldMap m;
  m.field.fill(-1);
  for (size_t i = 0; i < std::size(SearchedFields); ++i) {
    const TextField& f = SearchedFields[i];
    m.begin = std::min(m.begin, f.offset);
    m.end = std::max(m.end, f.offset + f.size);
    for (size_t k = 0; k < f.size; ++k) m.field[f.offset + k] = int8_t(i);
  }
  return m;
}();

}  // namespace

FoldedText SearchPattern(const char* text) { return FoldedTextOf(text, LongestPattern); }

bool RecordHoldsText(const UserRecord& record, const FoldedText& pattern) {
  if (pattern.size == 0) return false;
  const char* base = reinterpret_cast<const char*>(&record);
  const char* end = base + Map.end;
  int textLength[std::size(SearchedFields)];  // each field's text, measured when first needed
  std::memset(textLength, -1, sizeof textLength);
  for (const char* p = base + Map.begin; (p = FoldedLeadScan(p, end, pattern)) < end; ++p) {
    int i = Map.field[size_t(p - base)];
    if (i < 0) continue;
    const TextField& f = SearchedFields[i];
    if (textLength[i] < 0) textLength[i] = int(strnlen(base + f.offset, f.size));
    size_t at = size_t(p - base) - f.offset;
    if (at + pattern.size <= size_t(textLength[i]) && FoldedMatchAt(p, pattern)) return true;
  }
  return false;
}
