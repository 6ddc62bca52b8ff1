// The search without regard to case: the host's HostFindText and the search
// rule over a record's searched fields, held against plain reference forms.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "host/host.h"
#include "record/fields.h"
#include "record/find.h"

namespace {

// The fold as the search has always folded: A-Z and the CP437 letters that
// exist in both cases.
uint8_t ReferenceFold(uint8_t c) {
  if (c >= 'a' && c <= 'z') return uint8_t(c - 0x20);
  const uint8_t pairs[][2] = {{0x87, 0x80}, {0x81, 0x9A}, {0x82, 0x90}, {0x84, 0x8E},
                              {0x86, 0x8F}, {0x91, 0x92}, {0x94, 0x99}, {0xA4, 0xA5}};
  for (const auto& p : pairs)
    if (c == p[0]) return p[1];
  return c;
}

int ReferenceFind(const std::string& text, const std::string& pattern, size_t limit) {
  if (pattern.empty() || pattern.size() > limit || pattern.size() > text.size()) return -1;
  for (size_t i = 0; i + pattern.size() <= text.size(); ++i) {
    size_t k = 0;
    while (k < pattern.size() && ReferenceFold(uint8_t(text[i + k])) == ReferenceFold(uint8_t(pattern[k]))) ++k;
    if (k == pattern.size()) return int(i);
  }
  return -1;
}

// The rule: each field read to its terminator or its end, the text within it.
bool ReferenceHolds(const UserRecord& r, const std::string& pattern) {
  for (const TextField& f : SearchedFields) {
    const char* bytes = FieldBytes(r, f);
    if (ReferenceFind(std::string(bytes, strnlen(bytes, f.size)), pattern, 75) >= 0) return true;
  }
  return false;
}

// A small generator, the same on every run.
struct Lcg {
  uint32_t state;
  uint32_t Next() { return state = state * 1664525u + 1013904223u; }
};

}  // namespace

TEST(TextFindTest, FoldTakesLettersOnly) {
  for (int c = 0; c < 256; ++c) EXPECT_EQ(Cp437Fold(uint8_t(c)), ReferenceFold(uint8_t(c))) << c;
}

TEST(TextFindTest, HostFindTextFindsTheFirstPlace) {
  struct Case {
    std::string text, pattern;
    int limit, at;
  } cases[] = {
      {"Hello World", "world", 75, 6},
      {"Hello World", "WORLD", 75, 6},
      {"aaab", "AAB", 75, 1},
      {"abc", "abcd", 75, -1},
      {"abc", "", 75, -1},
      {"", "a", 75, -1},
      {"abc", "abc", 2, -1},  // longer than the limit
      {"abc", "abc", 3, 0},
      {"x\x87y", "\x80Y", 75, 1},  // c cedilla in either case
      {"x\x80y", "\x87", 75, 1},
      {"\x94l", "\x99L", 75, 0},  // o umlaut
      {"\xE1", "\xE1", 75, 0},    // a byte without a second case is itself
      {"Stra\xE1"
       "e",
       "SS", 75, -1},  // and never two letters
      {std::string(200, 'a') + "needle", "NEEDLE", 75, 200},
      {"needle at the end of a long text, past sixteen bytes: zq", "ZQ", 75, 54},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HostFindText(c.text.c_str(), c.pattern.c_str(), c.limit), c.at) << c.text << " / " << c.pattern;
    EXPECT_EQ(ReferenceFind(c.text, c.pattern, size_t(c.limit)), c.at) << c.text << " / " << c.pattern;
  }
}

TEST(TextFindTest, RecordRuleMatchesTheFieldByFieldSearch) {
  // Records of a few letters of both cases, CP437 pairs and terminators,
  // with every byte of the record filled, so that texts cross field ends,
  // stand after a terminator or in fields that are not searched.
  const char alphabet[] = {'a', 'A', 'b', 'B', '\x87', '\x80', '\x94', '\x99', '\0', 'c'};
  Lcg rng{12345};
  int held = 0;
  for (int round = 0; round < 3000; ++round) {
    UserRecord r;
    uint8_t* bytes = reinterpret_cast<uint8_t*>(&r);
    for (size_t i = 0; i < sizeof r; ++i) bytes[i] = uint8_t(alphabet[rng.Next() % sizeof alphabet]);
    std::string pattern;
    size_t length = 1 + rng.Next() % 4;
    for (size_t k = 0; k < length; ++k) pattern.push_back(alphabet[rng.Next() % (sizeof alphabet - 1)]);
    pattern.erase(std::find(pattern.begin(), pattern.end(), '\0'), pattern.end());
    if (pattern.empty()) pattern = "c";
    bool want = ReferenceHolds(r, pattern);
    held += want;
    EXPECT_EQ(RecordHoldsText(r, SearchPattern(pattern.c_str())), want) << "round " << round << ": " << pattern;
  }
  EXPECT_GT(held, 100);  // both answers were asked for
  EXPECT_LT(held, 2900);
}

TEST(TextFindTest, RecordRuleAtFieldEdges) {
  UserRecord r{};
  std::memcpy(r.FaxPhone, "0123456789abcdef", 16);  // fills its field: read to the field's end
  SetFieldText(r.Name, "Jo");
  r.Name[3] = 'X';  // after the terminator: not part of the name
  std::memcpy(r.Password, "secretword", 10);
  struct Case {
    const char* text;
    bool held;
  } cases[] = {
      {"CDEF", true}, {"defX", false},   {"jo", true}, {"JoX", false},
      {"X", false},   {"secret", false}, {"", false},  {"0123456789abcdef", true},
  };
  for (const Case& c : cases) EXPECT_EQ(RecordHoldsText(r, SearchPattern(c.text)), c.held) << c.text;
  std::string longest(75, 'a'), tooLong(76, 'a');
  std::memset(r.Comment, 'a', 80);
  EXPECT_TRUE(RecordHoldsText(r, SearchPattern(longest.c_str())));
  EXPECT_FALSE(RecordHoldsText(r, SearchPattern(tooLong.c_str())));
}
