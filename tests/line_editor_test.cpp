// The in-place line editor, key by key: the text, the edit position (the
// cursor) and the field on the screen, and the exact bytes of a few keys.
#include "harness.h"
#include "host/services/services.h"
#include "input/keys.h"
#include "input/line_editor.h"

namespace {

// Keys written as text: {L} {R} {H} {E} Left, Right, Home, End; {D} Delete,
// {B} Backspace, {U} {N} Up, Down; {F} F1; {0} the code 0; anything else typed.
std::vector<uint16_t> ParseKeys(std::string_view s) {
  std::vector<uint16_t> keys;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '{') {
      keys.push_back(uint8_t(s[i]));
      continue;
    }
    char k = s[++i];
    ++i;  // the closing brace
    switch (k) {
      case 'L': keys.push_back(KeyLeft); break;
      case 'R': keys.push_back(KeyRight); break;
      case 'H': keys.push_back(KeyHome); break;
      case 'E': keys.push_back(KeyEnd); break;
      case 'D': keys.push_back(KeyDelete); break;
      case 'B': keys.push_back(KeyBackspace); break;
      case 'U': keys.push_back(KeyUp); break;
      case 'N': keys.push_back(KeyDown); break;
      case 'F': keys.push_back(0x3B00); break;
      case '0': keys.push_back(0); break;
    }
  }
  return keys;
}

// '.' stands for the fill character.
std::string Field(std::string s) {
  std::replace(s.begin(), s.end(), '.', FillChar);
  return s;
}

constexpr int Column = 10, RowNo = 5;

}  // namespace

class LineEditorTest : public HostFixture {
 protected:
  void SetUp() override {
    HostFixture::SetUp();
    StartWith({testutil::MakeUser(0, "Sysop")});
  }
  // Edits TEXT in a buffer of CAP bytes (0: max + 1) at (10, 5); Enter is
  // pressed after the keys.
  std::string Edit(const std::string& text, int max, int mode, std::string_view keys, size_t cap = 0) {
    std::vector<char> buf(std::max<size_t>(cap ? cap : size_t(max) + 1, text.size() + 1), 'Z');
    std::memcpy(buf.data(), text.c_str(), text.size() + 1);
    for (uint16_t k : ParseKeys(keys)) Script::Key(k);
    Script::Key(KeyEnter);
    HostGotoXY(Column, RowNo);
    Script::ClearOutput();
    EXPECT_TRUE(Run([&] { EditLine(buf.data(), max, mode, cap); }));
    EXPECT_TRUE(Script::Idle());
    return buf.data();
  }
};

TEST_F(LineEditorTest, KeysChangeTextCursorAndField) {
  struct Case {
    const char* text;
    int max;
    int mode;
    const char* keys;
    const char* result;
    const char* field;  // the field's columns and the one after it
    int cursor;         // edit position
    size_t cap = 0;
  } cases[] = {
      // start: fill characters for the free positions, cursor on the first column
      {"", 5, EditAny, "", "", "..... ", 0},
      {"abc", 5, EditAny, "", "abc", "abc.. ", 0},
      {"abcde", 5, EditAny, "", "abcde", "abcde ", 0},
      // moving
      {"abc", 5, EditAny, "{E}", "abc", "abc.. ", 3},
      {"abc", 5, EditAny, "{E}{E}{R}", "abc", "abc.. ", 3},
      {"abc", 5, EditAny, "{R}{R}{R}{R}", "abc", "abc.. ", 3},
      {"abc", 5, EditAny, "{E}{L}", "abc", "abc.. ", 2},
      {"abc", 5, EditAny, "{E}{L}{H}", "abc", "abc.. ", 0},
      {"abc", 5, EditAny, "{L}{H}", "abc", "abc.. ", 0},
      {"abcde", 5, EditAny, "{E}", "abcde", "abcde ", 5},
      {"abcde", 5, EditAny, "{R}{R}{R}{R}{R}{R}", "abcde", "abcde ", 5},
      {"abcde", 5, EditAny, "{E}xy", "abcde", "abcde ", 5},  // past the field: ignored
      {"abcde", 5, EditAny, "{E}{L}", "abcde", "abcde ", 4},
      // inserting
      {"", 5, EditAny, "abc", "abc", "abc.. ", 3},
      {"ace", 5, EditAny, "{R}b", "abce", "abce. ", 2},
      {"abcde", 5, EditAny, "x", "xabcd", "xabcd ", 1},  // a full field drops its last
      {"abcd", 5, EditAny, "xy", "xyabc", "xyabc ", 2},
      {"abcde", 5, EditAny, "{E}{L}x", "abcdx", "abcdx ", 5},  // the last column replaces
      {"abcde", 5, EditAny, "{E}{L}xy", "abcdx", "abcdx ", 5},
      // overwriting
      {"0", 5, EditDigits | EditOverwrite, "123", "123", "123.. ", 3},
      {"abc", 5, EditAny | EditOverwrite, "{R}X", "aXc", "aXc.. ", 2},
      {"abc", 5, EditAny | EditOverwrite, "{E}XY", "abcXY", "abcXY ", 5},
      {"abcde", 5, EditAny | EditOverwrite, "{E}{L}zq", "abcdz", "abcdz ", 5},
      // modes
      {"", 8, EditUpper, "ab1-c", "AB1-C", "AB1-C... ", 5},
      {"", 5, EditDigits, "a1b2.3 ", "123", "123.. ", 3},
      // Backspace
      {"abc", 5, EditAny, "{B}", "abc", "abc.. ", 0},
      {"abc", 5, EditAny, "{E}{B}", "ab", "ab... ", 2},
      {"abcd", 5, EditAny, "{R}{R}{B}", "acd", "acd.. ", 1},
      {"abcde", 5, EditAny, "{E}{B}", "abcd", "abcd. ", 4},
      {"abcde", 5, EditAny, "{E}{L}{B}", "abce", "abce. ", 3},
      {"abc", 5, EditAny | EditOverwrite, "{E}{B}{B}", "a", "a.... ", 1},
      // Delete
      {"abc", 5, EditAny, "{D}", "bc", "bc... ", 0},
      {"abc", 5, EditAny, "{R}{R}{D}", "ab", "ab... ", 2},
      {"abc", 5, EditAny, "{E}{D}", "abc", "abc.. ", 3},
      {"abcde", 5, EditAny, "{E}{L}{D}", "abcd", "abcd. ", 4},
      {"abcde", 5, EditAny, "{R}{D}{D}", "ade", "ade.. ", 1},
      // keys without a character
      {"abc", 5, EditAny, "{U}{N}{F}{0}", "abc", "abc.. ", 0},
      {"abcde", 5, EditAny | EditOverwrite, "{E}{L}{U}", "abcde", "abcde ", 4},
      // control keys are no characters, in either mode
      {"ab", 5, EditAny, "\x1b\t\x01\x0c{R}\x11", "ab", "ab... ", 1},
      {"ab", 5, EditAny | EditOverwrite, "\x1b\x03", "ab", "ab... ", 0},
      // masked: the buffer holds the characters, the field shows stars
      {"", 5, EditAny | EditMasked, "pw", "pw", "**... ", 2},
      {"secret", 8, EditAny | EditMasked, "", "secret", "******.. ", 0},
      {"secret", 8, EditAny | EditMasked, "{E}{B}", "secre", "*****... ", 5},
      {"secret", 8, EditAny | EditMasked, "{D}X", "Xecret", "******.. ", 1},
      {"ab", 5, EditAny | EditMasked | EditOverwrite, "{R}Z", "aZ", "**... ", 2},
      // a text longer than the field, in a larger buffer
      {"abcdefgh", 5, EditAny, "", "abcdefgh", "abcde ", 0, 10},
      {"abcdefgh", 5, EditAny, "{E}", "abcdefgh", "abcde ", 5, 10},
      {"abcdefgh", 5, EditAny, "{R}{R}{R}{R}{R}{R}{R}", "abcdefgh", "abcde ", 5, 10},
      {"abcdefgh", 5, EditAny, "{E}x{D}", "abcdefgh", "abcde ", 5, 10},
      {"abcdefgh", 5, EditAny, "{D}", "bcdefgh", "bcdef ", 0, 10},
      {"abcdefgh", 5, EditAny, "{E}{L}{D}", "abcdfgh", "abcdf ", 4, 10},
      {"abcdefgh", 5, EditAny, "{E}{B}", "abcdfgh", "abcdf ", 4, 10},
      {"abcdef", 5, EditAny, "{D}{D}", "cdef", "cdef. ", 0, 10},
      {"abcdefgh", 5, EditAny, "x", "xabcdefgh", "xabcd ", 1, 10},         // the hidden rest is kept
      {"abcdefgh", 5, EditAny, "{E}{L}xy", "abcdxefgh", "abcdx ", 5, 11},  // the shown e moves on
      {"abcdefghi", 5, EditAny, "x", "xabcdefgh", "xabcd ", 1, 10},        // a full buffer drops its last
      {"abcdefgh", 5, EditAny, "{E}{L}x", "abcdxef", "abcdx ", 5, 8},      // cut to 7 first
      {"abcdefgh", 5, EditAny | EditOverwrite, "XY", "XYcdefgh", "XYcde ", 2, 10},
      {"abcdefghi", 5, EditAny, "", "abcdefgh", "abcde ", 0, 9},  // cut to the buffer
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " / " + c.keys);
    ScreenReset();
    HostResetOutputState();
    std::string got = Edit(c.text, c.max, c.mode, c.keys, c.cap);
    EXPECT_EQ(got, c.result);
    EXPECT_EQ(At(Column, RowNo, int(std::strlen(c.field))), Field(c.field));
    EXPECT_EQ(Screen.column, Column + c.cursor);
    EXPECT_EQ(Screen.row, RowNo);
    EXPECT_EQ(ScreenAttr(Column, RowNo), 0x1F);
  }
}

TEST_F(LineEditorTest, ExactBytes) {
  HostSetColor(0x1F);  // already in force: the editor sends no colour
  struct Case {
    const char* text;
    int max;
    int mode;
    const char* keys;
    std::string bytes;
  } cases[] = {
      {"abc", 5, EditAny, "", "abc\xB0\xB0\x1b[5D"},
      {"", 3, EditAny, "", "\xB0\xB0\xB0\x1b[3D"},
      {"abc", 5, EditAny, "{H}{L}{B}", "abc\xB0\xB0\x1b[5D"},  // nothing to do: nothing sent
      {"abc", 5, EditAny, "{E}{E}{H}", "abc\xB0\xB0\x1b[5D\x1b[3C\x1b[3D"},
      {"abc", 5, EditAny, "{R}{L}", "abc\xB0\xB0\x1b[5D\x1b[C\x1b[D"},
      {"abc", 5, EditAny, "{E}{B}", "abc\xB0\xB0\x1b[5D\x1b[3C\x08\xB0\x1b[D"},
      {"abcd", 5, EditAny, "{R}{B}",
       "abcd\xB0\x1b[5D\x1b[C\x08"
       "bcd\xB0\xB0\x1b[5D"},
      {"abc", 5, EditAny, "{D}",
       "abc\xB0\xB0\x1b[5D"
       "bc\xB0\x1b[3D"},
      {"abc", 5, EditAny, "{R}{R}{D}", "abc\xB0\xB0\x1b[5D\x1b[C\x1b[C\xB0\x1b[D"},
      {"abcde", 5, EditAny, "{E}{L}{D}", "abcde\x1b[5D\x1b[5C\x1b[D\xB0\x1b[D"},
      {"ac", 5, EditAny, "{R}b",
       "ac\xB0\xB0\xB0\x1b[5D\x1b[C"
       "bc\x1b[1D"},
      {"", 2, EditAny, "a", "\xB0\xB0\x1b[2Da"},
      {"abcde", 5, EditAny, "{E}{L}x", "abcde\x1b[5D\x1b[5C\x1b[Dx"},
      {"0", 4, EditDigits | EditOverwrite, "1",
       "0\xB0\xB0\xB0\x1b[4D"
       "1"},
      {"ab", 4, EditAny | EditMasked, "{E}{H}x", "**\xB0\xB0\x1b[4D\x1b[2C\x1b[2D***\x1b[2D"},
      {"abc", 5, EditAny, "{U}{N}{0}", "abc\xB0\xB0\x1b[5D"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " / " + c.keys);
    Edit(c.text, c.max, c.mode, c.keys);
    EXPECT_EQ(Script::Output(), c.bytes);
  }
}

TEST_F(LineEditorTest, EnterEndsAtOnce) {
  char buf[6] = "abc";
  Script::Key(KeyRight);
  Script::Type("\rxy");
  EXPECT_FALSE(Run([&] {
    EditLine(buf, 5, EditAny);
    EXPECT_STREQ(buf, "abc");
    EXPECT_EQ(Screen.column, 2);
    EditLine(buf, 5, EditAny);  // gets x and y, then the script ends
  }));
}

TEST_F(LineEditorTest, FieldStoredWithoutTerminatorIsCutAtTheBuffer) {
  char buf[6];
  std::memset(buf, 'z', sizeof buf);  // a record field as another program may leave it
  Script::Type("\r");
  HostGotoXY(Column, RowNo);
  EXPECT_TRUE(Run([&] { EditLine(buf, 5, EditAny); }));
  EXPECT_EQ(std::string(buf, 6), std::string("zzzzz\0", 6));
  EXPECT_EQ(At(Column, RowNo, 6), "zzzzz ");
}

TEST_F(LineEditorTest, TerminalWithoutAnsiUsesTheHostsLineInput) {
  struct Case {
    uint32_t flags;
    bool editor;
  } cases[] = {
      {0, false}, {UfDeleted | UfHotkeys | UfNoRip, false}, {UfAnsi, true}, {UfAvatar, true}, {UfAvatarPlus, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flags);
    StartWith({testutil::MakeUser(0, "Sysop", c.flags), testutil::MakeUser(1, "Other")});
    char buf[8] = "xy";
    Script::Type("ab\r");
    Script::ClearOutput();
    EXPECT_TRUE(Run([&] { EditLine(buf, 5, EditAny | EditOverwrite); }));
    const std::string& out = Script::Output();
    EXPECT_EQ(out.find('\x1b') != std::string::npos, c.editor) << out;
    EXPECT_EQ(out.find(FillChar) != std::string::npos, c.editor) << out;
    EXPECT_STREQ(buf, c.editor ? "ab" : "xyab");  // the host's input appends, without overwrite
  }
}

TEST_F(LineEditorTest, SecretStaysMaskedInTheHostsLineInput) {
  StartWith({testutil::MakeUser(0, "Sysop", 0)});  // neither ANSI nor Avatar
  char buf[17] = "";
  Script::Type("pw9\r");
  Script::ClearOutput();
  EXPECT_TRUE(Run([&] { EditLine(buf, 16, EditAny | EditMasked); }));
  EXPECT_STREQ(buf, "pw9");
  EXPECT_EQ(Script::Output().find("pw9"), std::string::npos) << Script::Output();
  EXPECT_NE(Script::Output().find("***"), std::string::npos);
}

TEST(ClampedNumberTest, TypedDigitsHeldWithinTheRange) {
  struct Case {
    const char* text;
    int64_t low, high, value;
  } cases[] = {
      {"", 0, 65535, 0},
      {"123", 0, 65535, 123},
      {"00042", 0, 65535, 42},
      {"12a34", 0, 65535, 12},  // up to the first other character
      {"65536", 0, 65535, 65535},
      {"99999999999999999999", 0, 4294967295LL, 4294967295LL},  // no wrap however long
      {"4294967295", 0, 4294967295LL, 4294967295LL},
      {"-5", -32768, 32767, -5},  // a negative preset left in place
      {"-99999", -32768, 32767, -32768},
      {"-99999999999999999999", -2147483648LL, 2147483647LL, -2147483648LL},
      {"-7", 0, 255, 0},
      {"-", 0, 255, 0},
      {"0000000000000000000007", 0, 255, 7},  // leading zeros never saturate
  };
  for (const auto& c : cases) EXPECT_EQ(ClampedNumber(c.text, c.low, c.high), c.value) << c.text;
}
