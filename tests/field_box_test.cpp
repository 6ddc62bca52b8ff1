// The titled field box and the date and time editor.
#include "harness.h"
#include "host/services/services.h"
#include "input/field_box.h"
#include "input/keys.h"
#include "input/line_editor.h"

namespace {

// Keys written as text: {L} Left, {R} Right, {B} Backspace, {U} Up; others typed.
void Keys(std::string_view s) {
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '{') {
      Script::Key(uint8_t(s[i]));
      continue;
    }
    char k = s[i + 1];
    i += 2;
    Script::Key(k == 'L' ? KeyLeft : k == 'R' ? KeyRight : k == 'B' ? KeyBackspace : KeyUp);
  }
  Script::Key(KeyEnter);
}

std::string Bars(int n) { return std::string(size_t(n), '\xCD'); }

}  // namespace

class FieldBoxTest : public HostFixture {
 protected:
  void SetUp() override {
    HostFixture::SetUp();
    StartWith({testutil::MakeUser(0, "Sysop")});
  }
  void Fresh() {
    ScreenReset();
    HostResetOutputState();
    Script::ClearOutput();
  }
};

TEST_F(FieldBoxTest, BoxIsNarrowOrWidenedByTheTitle) {
  struct Case {
    int width;
    std::string title;
    std::string top, middle, bottom;  // from the box's first column; '.' = fill
  } cases[] = {
      {10, "Name", "\xC9\xB5 Name \xC6" + Bars(4) + "\xBB", "\xBA .......... \xBA", "\xC8" + Bars(12) + "\xBC"},
      // a title of width - 2: no double line between its tee and the corner
      {6, "Name", "\xC9\xB5 Name \xC6\xBB", "\xBA ...... \xBA", "\xC8" + Bars(8) + "\xBC"},
      // one longer: the box follows the title
      {5, "Name", "\xC9\xB5 Name \xC6\xBB", "\xBA .....  \xBA", "\xC8" + Bars(8) + "\xBC"},
      {5, "Number of calls today", "\xC9\xB5 Number of calls today \xC6\xBB",
       "\xBA ....." + std::string(18, ' ') + " \xBA", "\xC8" + Bars(25) + "\xBC"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    Fresh();
    HostGotoXY(1, 4);
    HostPrint("%s", std::string(80, 'X').c_str());  // what stood there before
    char value[16] = "";
    Keys("");
    EXPECT_TRUE(Run([&] { EditInBox(7, 3, c.width, value, c.title.c_str(), EditAny); }));
    int wide = int(c.top.size());
    EXPECT_EQ(wide, std::max(c.width + 4, int(c.title.size()) + 6));
    std::string middle = c.middle;
    std::replace(middle.begin(), middle.end(), '.', FillChar);
    EXPECT_EQ(At(6, 3, wide + 2), " " + c.top + " ");
    EXPECT_EQ(At(7, 4, wide + 1), middle + "X");
    EXPECT_EQ(At(6, 5, wide + 2), " " + c.bottom + " ");
    EXPECT_EQ(ScreenAttr(7, 3), 0x0B);
    EXPECT_EQ(ScreenAttr(10, 3), 0x0E);  // the title
    EXPECT_EQ(ScreenAttr(11 + int(c.title.size()), 3), 0x0B);
    EXPECT_EQ(Screen.column, 9);  // the value's first column
    EXPECT_EQ(Screen.row, 4);
  }
}

TEST_F(FieldBoxTest, TextKindsUseTheLineEditorWithTheBoxWidth) {
  char value[8] = "ab";
  Keys("{R}xyz123456");
  EXPECT_TRUE(Run([&] { EditInBox(1, 1, 6, value, "T", EditUpper); }));
  EXPECT_STREQ(value, "aXYZ12");  // typed letters as capitals, cut at the width
  EXPECT_EQ(At(3, 2, 6), "aXYZ12");

  // A flag description longer than the field keeps its tail.
  char desc[40];
  std::string text(39, 'd');
  std::memcpy(desc, text.c_str(), 40);
  Keys("");
  EXPECT_TRUE(Run([&] { EditInBox(1, 5, 31, desc, "Flag A", EditAny, sizeof desc); }));
  EXPECT_EQ(std::string(desc), text);
  EXPECT_EQ(At(3, 6, 32), std::string(31, 'd') + " ");
}

TEST_F(FieldBoxTest, DateAndTimeShownInTheBox) {
  struct Case {
    int kind;
    RecordDate value;  // three bytes, read as hours, minutes, seconds for a time
    const char* shown;
  } cases[] = {
      {KindDate, {24, 12, 95}, "12/24/95"},
      {KindDate, {25, 12, 126}, "12/25/26"},  // from 2000 on: the last two digits
      {KindDate, {1, 1, 200}, "01/01/00"},
      {KindDate, {150, 7, 95}, "07/50/95"},
      {KindTime, {23, 59, 7}, "23:59:07"},
      {KindTime, {200, 0, 0}, "00:00:00"},
      // a byte read as signed that fits two characters is shown as such
      {KindDate, {255, 247, 255}, "-9/-1/55"},
      {KindTime, {246, 128, 127}, "46:28:27"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    Fresh();
    uint8_t v[3] = {c.value.Day, c.value.Month, c.value.Year};
    Keys("");
    EXPECT_TRUE(Run([&] { EditInBox(20, 10, 8, v, "When", c.kind); }));
    EXPECT_EQ(At(20, 11, 12), std::string("\xBA ") + c.shown + " \xBA");
    EXPECT_EQ(At(20, 10, 12), "\xC9\xB5 When \xC6" + Bars(2) + "\xBB");
    EXPECT_EQ(ScreenAttr(22, 11), 0x07);  // digits
    EXPECT_EQ(ScreenAttr(24, 11), 0x0E);  // separators
    EXPECT_EQ(ScreenAttr(25, 11), 0x07);
    // Enter without typing stores every byte back as it was.
    EXPECT_EQ(v[0], c.value.Day);
    EXPECT_EQ(v[1], c.value.Month);
    EXPECT_EQ(v[2], c.value.Year);
    EXPECT_EQ(Screen.column, 22);
  }
}

TEST_F(FieldBoxTest, DateAndTimeEditing) {
  struct Case {
    int kind;
    uint8_t before[3];  // day, month, year or hours, minutes, seconds
    const char* keys;
    uint8_t after[3];
    const char* shown;
    int cursor;  // edit position
  } cases[] = {
      {KindDate, {24, 12, 95}, "010196", {1, 1, 96}, "01/01/96", 8},
      {KindDate, {1, 1, 126}, "122526", {25, 12, 126}, "12/25/26", 8},  // 2026, not 1926
      {KindDate, {1, 1, 126}, "010196", {1, 1, 96}, "01/01/96", 8},
      {KindDate, {1, 1, 95}, "{R}{R}{R}{R}00", {1, 1, 100}, "01/01/00", 8},
      {KindDate, {1, 1, 95}, "{R}{R}{R}{R}68", {1, 1, 168}, "01/01/68", 8},
      {KindDate, {1, 1, 95}, "{R}{R}{R}{R}69", {1, 1, 69}, "01/01/69", 8},
      {KindDate, {1, 1, 126}, "{R}{R}{R}{R}{R}{R}9", {1, 1, 129}, "01/01/29", 8},  // one digit typed
      {KindDate, {1, 1, 200}, "13", {1, 13, 200}, "13/01/00", 3},                  // untouched year stays 2100
      {KindDate, {150, 1, 95}, "02", {150, 2, 95}, "02/50/95", 3},                 // untouched day above 99
      {KindDate, {24, 12, 95}, "{R}{R}00", {0, 12, 95}, "12/00/95", 6},            // stored as typed
      {KindDate, {24, 12, 95}, "{R}{R}5", {54, 12, 95}, "12/54/95", 4},
      {KindDate, {24, 12, 95}, "{R}{R}{L}9", {24, 19, 95}, "19/24/95", 3},
      {KindDate, {24, 12, 95}, "9{B}{B}{B}", {24, 92, 95}, "92/24/95", 0},
      {KindDate, {24, 12, 95}, "1234{B}{B}{B}{B}{B}", {34, 12, 95}, "12/34/95", 0},
      {KindDate, {24, 12, 95}, "0101967{R}{L}5", {1, 1, 95}, "01/01/95", 8},
      {KindDate, {24, 12, 95}, "{R}{R}{R}{R}{R}{R}{R}", {24, 12, 95}, "12/24/95", 7},
      {KindDate, {24, 12, 95}, "a-{U}/", {24, 12, 95}, "12/24/95", 0},
      {KindTime, {23, 59, 7}, "", {23, 59, 7}, "23:59:07", 0},
      {KindTime, {23, 59, 7}, "123456", {12, 34, 56}, "12:34:56", 8},
      {KindTime, {23, 59, 7}, "{R}{R}99", {23, 99, 7}, "23:99:07", 6},  // no century for times
      {KindTime, {200, 59, 7}, "{R}{R}{R}{R}00", {200, 59, 0}, "00:59:00", 8},
      {KindTime, {255, 0, 0}, "{R}5", {251, 0, 0}, "-5:00:00", 3},  // the minus stays
      {KindTime, {255, 0, 0}, "1", {11, 0, 0}, "11:00:00", 1},
      {KindDate, {1, 255, 95}, "{R}{R}{R}{R}96", {1, 255, 96}, "-1/01/96", 8},
      {KindDate, {24, 12, 95}, "000000", {0, 0, 0}, "00/00/00", 8},  // typed empty: the empty date
      {KindDate, {0, 0, 0}, "{R}{R}{R}{R}00", {0, 0, 0}, "00/00/00", 8},
      {KindDate, {0, 0, 0}, "000100", {1, 0, 100}, "00/01/00", 8},  // a day: then 2000
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.shown) + " / " + c.keys);
    Fresh();
    uint8_t v[3] = {c.before[0], c.before[1], c.before[2]};
    Keys(c.keys);
    EXPECT_TRUE(Run([&] { EditInBox(20, 10, 8, v, "When", c.kind); }));
    EXPECT_TRUE(Script::Idle());
    EXPECT_EQ(v[0], c.after[0]);
    EXPECT_EQ(v[1], c.after[1]);
    EXPECT_EQ(v[2], c.after[2]);
    EXPECT_EQ(At(22, 11, 9), std::string(c.shown) + " ");
    EXPECT_EQ(Screen.column, 22 + c.cursor);
  }
}

TEST_F(FieldBoxTest, DateTimeEditorBytes) {
  struct Case {
    const char* keys;
    std::string bytes;
  } cases[] = {
      {"", ""},
      {"{L}{B}", ""},  // nothing left of the first digit
      {"{R}", "\x1b[C"},
      {"{R}{R}", "\x1b[C\x1b[C\x1b[C"},  // over the separator
      {"{R}{R}{L}", "\x1b[C\x1b[C\x1b[C\x1b[D\x1b[D"},
      {"12", "12\x1b[C"},
      {"123456789{R}", "12\x1b[C"
                       "34\x1b[C"
                       "56"},  // past the last digit: ignored
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    uint8_t v[3] = {24, 12, 95};
    Keys(c.keys);
    Script::ClearOutput();
    EXPECT_TRUE(Run([&] { EditDateTime(v, KindDate); }));
    EXPECT_EQ(Script::Output(), c.bytes);
  }
}
