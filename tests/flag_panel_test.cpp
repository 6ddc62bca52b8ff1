// The access-flag toggle panel and the user-flag toggle, on the screen model.
#include "editor/editor.h"
#include "harness.h"
#include "input/flag_panel.h"

class FlagPanelTest : public HostFixture {
 protected:
  void SetUp() override {
    HostFixture::SetUp();
    StartWith({testutil::MakeUser(0, "Sysop")});
  }
  // Runs the panel at (10, 5) on FLAGS with the keys typed.
  uint32_t Panel(uint32_t flags, const std::string& keys) {
    Script::Type(keys);
    EXPECT_TRUE(Run([&] { FlagPanel(10, 5, flags); }));
    EXPECT_TRUE(Script::Idle());
    return flags;
  }
  std::string Cells() const { return At(12, 6, 32); }
};

TEST_F(FlagPanelTest, FrameAndCells) {
  struct Case {
    uint32_t flags;
    std::string cells;
  } cases[] = {
      {0xFFFFFFFF, "ABCDEFGHIJKLMNOPQRSTUVWXYZ123456"},
      {0, std::string(32, '-')},
      {0x80000001, "A" + std::string(30, '-') + "6"},
      {0x00000060, std::string(25, '-') + "Z1" + std::string(5, '-')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cells);
    EXPECT_EQ(Panel(c.flags, "\r"), c.flags);
    EXPECT_EQ(Cells(), c.cells);
    EXPECT_EQ(ScreenAttr(12, 6), 0x1F);
    EXPECT_EQ(ScreenAttr(43, 6), 0x1F);
  }
  EXPECT_EQ(At(10, 5, 36), "\xC9\xB5 Press A..Z, 1..6 To Toggle \xC6\xCD\xCD\xCD\xCD\xBB");
  EXPECT_EQ(At(10, 6, 36), "\xBA " + Cells() + " \xBA");
  EXPECT_EQ(At(10, 7, 36), "\xC8\xB5 Ctrl-F - Flag Help \xC6" + std::string(12, '\xCD') + "\xBC");
  EXPECT_EQ(ScreenAttr(10, 5), 0x0B);  // frame in colour 1
  EXPECT_EQ(ScreenAttr(14, 5), 0x0E);  // title in colour 3
}

TEST_F(FlagPanelTest, LettersAndDigitsToggleTheirBits) {
  EXPECT_EQ(Panel(0, "A\r"), 0x80000000u);
  EXPECT_EQ(Panel(0x80000000, "6\r"), 0x80000001u);
  EXPECT_EQ(Panel(0x80000001, "A\r"), 0x00000001u);
  EXPECT_EQ(Cells(), std::string(31, '-') + "6");
  EXPECT_EQ(Panel(0, "A6A\r"), 0x00000001u);
  EXPECT_EQ(Panel(0, "Z1\r"), 0x00000060u);
  EXPECT_EQ(Panel(0, "ABCDEFGHIJKLMNOPQRSTUVWXYZ123456\r"), 0xFFFFFFFFu);
  EXPECT_EQ(Cells(), "ABCDEFGHIJKLMNOPQRSTUVWXYZ123456");
}

TEST_F(FlagPanelTest, ToggleRewritesOnlyItsCell) {
  uint32_t flags = 0x00000001;
  Script::Type("C");
  EXPECT_FALSE(Run([&] { FlagPanel(10, 5, flags); }));  // still waiting for a key
  EXPECT_EQ(flags, 0x20000001u);
  EXPECT_EQ(Cells(), "--C" + std::string(28, '-') + "6");
  EXPECT_EQ(ScreenAttr(14, 6), 0x1F);
  EXPECT_EQ(Screen.column, 15);  // just after the cell written
  EXPECT_EQ(Screen.row, 6);
}

TEST_F(FlagPanelTest, EscapeAndEnterKeepTheToggles) {
  EXPECT_EQ(Panel(0x00000100, "BX\x1b"), 0x40000000u);
  EXPECT_EQ(Cells(), "-B" + std::string(30, '-'));
  EXPECT_EQ(Panel(0x00000100, "B\r"), 0x40000100u);
  // Keys outside the panel's set are not taken: the digit 7 and Backspace.
  EXPECT_EQ(Panel(0, "7\x08\r"), 0u);
}

TEST_F(FlagPanelTest, FlagHelpRedrawsPageAndPanelWithTheSetKept) {
  // The descriptions editor replaces the screen; Ctrl-Q leaves it unsaved.
  EditRecord = testutil::MakeUser(0, "Sysop");
  CurrentPage = 1;
  CurrentField = 12;
  uint32_t flags = 0;
  Script::Type("D\x06\x11");
  EXPECT_FALSE(Run([&] { FlagPanel(15, 8, flags); }));  // waiting in the panel again
  EXPECT_EQ(flags, 0x10000000u);
  EXPECT_EQ(At(15, 8, 5), "\xC9\xB5 Pr");
  EXPECT_EQ(At(17, 9, 32), "---D" + std::string(28, '-'));
  // The record page stands around the panel (its record tag in the top frame).
  EXPECT_NE(Row(1).find("Record 1/1"), std::string::npos) << ScreenDump();
  EXPECT_EQ(Row(1).find("Select Flag"), std::string::npos);
  // Enter still ends the panel afterwards, with the set as it was.
  Script::Type("\r");
  EXPECT_TRUE(Run([&] { FlagPanel(15, 8, flags); }));
  EXPECT_EQ(flags, 0x10000000u);
}

TEST_F(FlagPanelTest, ToggleUserFlagFlipsOneBitAndShowsIt) {
  EditRecord = testutil::MakeUser(0, "Sysop", UfAnsi | UfHidden | 0x80000000u);
  ASSERT_TRUE(Run([] { ToggleUserFlag(UfHidden, 46, 17); }));
  EXPECT_EQ(EditRecord.UserFlags, UfAnsi | 0x80000000u);
  EXPECT_EQ(At(46, 17, 3), "No ");
  EXPECT_EQ(ScreenAttr(46, 17), 0x0F);  // colour 6
  ASSERT_TRUE(Run([] { ToggleUserFlag(UfHidden, 46, 17); }));
  EXPECT_EQ(EditRecord.UserFlags, UfAnsi | UfHidden | 0x80000000u);
  EXPECT_EQ(At(46, 17, 3), "Yes");
}
