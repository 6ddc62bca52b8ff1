// The screen model against libvterm: the bytes of real screens of the demo
// system, fed to both, must give the same characters, colours and cursor.
// Every screen test rests on the model, so it is checked against a terminal
// emulator written by others.
#include <vterm.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/demo.h"
#include "editor/editor.h"
#include "harness.h"
#include "host/term/cp437.h"
#include "input/keys.h"
#include "vt.h"

namespace {

struct OracleCase {
  const char* name;
  std::vector<KeyCode> keys;  // from the title screen on
  const char* shows;          // a text of the screen, so that the keys reach it
  void (*draw)() = nullptr;   // host output of its own instead of the program
};

void PrintTo(const OracleCase& c, std::ostream* os) { *os << c.name; }

std::vector<KeyCode> Keys(std::initializer_list<std::vector<KeyCode>> parts) {
  std::vector<KeyCode> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
const std::vector<KeyCode> Editor = {'U'};

// clang-format off
const OracleCase OracleCases[] = {
    {"TitleAndMainMenu", {}, "Please Select"},
    {"PageOne", Editor, "User Name"},
    {"PageTwo", Keys({Editor, {'N'}}), "Page 2"},
    {"PageThree", Keys({Editor, {'N', 'N'}}), "Page 3"},
    {"PageOfACallerOnLine", Keys({Editor, std::vector<KeyCode>(5, KeyRight)}), "ONLINE"},
    {"FieldBoxOpen", Keys({Editor, {KeyEnter}}), "Enter New Name"},
    {"FieldBoxAfterEditing",
     Keys({Editor, {KeyEnter, KeyEnd, 'x', 'y', KeyBackspace, KeyLeft, KeyLeft, KeyHome, KeyRight, KeyDelete}}),
     "Enter New Name"},
    // The widest box, typed on past its width.
    {"CommentBoxFilled",
     Keys({Editor, std::vector<KeyCode>(16, KeyDown), {KeyEnter, KeyEnd}, std::vector<KeyCode>(70, '#')}),
     "Enter a Comment"},
    {"ChoiceBox", Keys({Editor, std::vector<KeyCode>(21, KeyDown), {KeyEnter}}), "Sex Type"},
    {"FlagPanel", Keys({Editor, std::vector<KeyCode>(11, KeyDown), {KeyEnter}}), "To Toggle"},
    {"UserList", Keys({Editor, {'U'}}), "Select User"},
    {"GlobalFieldMenu", Keys({Editor, {'G'}}), "Select Field To Globally Change"},
    {"GlobalFilter", Keys({Editor, {'G', 'A', '5', KeyEnter}}), "Filter Criteria"},
    // A listing past the screen's end: the screen scrolls.
    {"AffectedUsersScrolled", Keys({Editor, {'G', 'A', '5', KeyEnter, 'L', 'Y'}}), "users would be affected"},
    {"ValidationTemplates", Keys({Editor, {'V'}}), "Validate User"},
    {"FlagDescriptions", Keys({Editor, {'E'}}), "Select Flag To Edit"},
    {"Help", Keys({Editor, {'H'}}), "Available Commands"},
    {"SaveOrCancel", Keys({Editor, {KeyEnter, 'z', KeyEnter, KeyRight}}), "Current Record Has Been Modified"},
    // The host's own output around the last column, where a terminal holds
    // the wrap back until the next character.
    {"ColourChangeAtTheLastColumn", {}, "X",
     [] {
       HostGotoXY(1, 3);
       HostPrint("%s", std::string(80, 'a').c_str());
       HostSetColor(0x1E);
       HostPrint("X");
     }},
    {"ColourChangeInTheLastCell", {}, "Y",
     [] {
       HostGotoXY(80, 25);
       HostPrint("Z");
       HostSetColor(0x8C);
       HostPrint("Y");
     }},
    {"BackspaceAtTheLastColumn", {}, "B",
     [] {
       HostGotoXY(75, 2);
       HostPrint("\x03" "abcdef\bB");
     }},
};
// clang-format on

using vt::AnsiColour;
using vt::Describe;
using vt::Look;
using vt::ModelLook;
using vt::VtermColour;

struct VTermFree {
  void operator()(VTerm* vt) const { vterm_free(vt); }
};

class ScreenOracleTest : public HostFixture, public ::testing::WithParamInterface<OracleCase> {
 protected:
  void SetUp() override {
    HostFixture::SetUp();
    std::string error;
    ASSERT_TRUE(MakeDemo(dir, error)) << error;
    HostSettings settings;
    settings.systemDir = dir;
    ASSERT_TRUE(Script::Start(settings, error)) << error;
  }
};

TEST_P(ScreenOracleTest, MatchesLibvterm) {
  const OracleCase& c = GetParam();
  for (KeyCode k : c.keys) Script::Key(k);
  if (c.draw) ASSERT_TRUE(Run(c.draw));
  else EXPECT_FALSE(Run(RunMainMenu));  // the screen waits for a key when the script runs dry
  ASSERT_TRUE(Script::Idle());
  ASSERT_TRUE(testutil::ScreenHas(c.shows)) << ScreenDump();

  std::unique_ptr<VTerm, VTermFree> vt(vterm_new(ScreenRows, ScreenColumns));
  ASSERT_TRUE(vt);
  vterm_set_utf8(vt.get(), 1);
  VTermScreen* screen = vterm_obtain_screen(vt.get());
  vterm_screen_reset(screen, 1);
  std::string utf8;
  const std::string& sent = Script::Output();
  Cp437ToUtf8(sent.data(), sent.size(), utf8);
  vterm_input_write(vt.get(), utf8.data(), utf8.size());

  int mismatches = 0;
  for (int row = 1; row <= ScreenRows; ++row) {
    for (int column = 1; column <= ScreenColumns; ++column) {
      VTermScreenCell cell{};
      ASSERT_TRUE(vterm_screen_get_cell(screen, VTermPos{row - 1, column - 1}, &cell));
      bool erased = cell.chars[0] == 0;
      Look found{erased ? U' ' : static_cast<char32_t>(cell.chars[0]), VtermColour(cell.fg, true),
                 VtermColour(cell.bg, false), cell.attrs.bold != 0, cell.attrs.blink != 0};
      Look expected = ModelLook(Screen.cells[row - 1][column - 1]);
      // An erased cell keeps only the colours in libvterm, as on any terminal
      // where bold and blink belong to characters.
      if (erased) found.bold = expected.bold, found.blink = expected.blink;
      bool same = found.ch == expected.ch && found.fg == expected.fg && found.bg == expected.bg &&
                  found.bold == expected.bold && found.blink == expected.blink && cell.width == 1 &&
                  (erased || cell.chars[1] == 0);
      if (!same && ++mismatches <= 10)
        ADD_FAILURE() << "column " << column << ", row " << row << ": the model has " << Describe(expected)
                      << ", libvterm " << Describe(found) << (cell.width != 1 ? " (not one column wide)" : "");
    }
  }
  EXPECT_EQ(mismatches, 0) << "cells that differ; the model's screen:\n" << ScreenDump();

  VTermPos cursor;
  vterm_state_get_cursorpos(vterm_obtain_state(vt.get()), &cursor);
  EXPECT_EQ(Screen.column, cursor.col + 1) << "cursor column";
  EXPECT_EQ(Screen.row, cursor.row + 1) << "cursor row";
}

INSTANTIATE_TEST_SUITE_P(Screens, ScreenOracleTest, ::testing::ValuesIn(OracleCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
