// Only what changed goes on the wire: the frames sent at every wait, read
// on an independent terminal emulator, must show exactly the screen model;
// and the diff itself on small grids.
#include <random>

#include "app/demo.h"
#include "editor/editor.h"
#include "harness.h"
#include "host/term/render.h"
#include "host/term/sgr.h"
#include "input/keys.h"
#include "line.h"
#include "vt.h"

namespace {

// ---- The diff on small grids ----

// The first row a 24-row terminal shows: the second while the 25th holds
// a character or a background colour.
int Top(int rows) {
  if (rows == ScreenRows) return 0;
  for (const ScreenCell& c : Screen.cells[ScreenRows - 1])
    if (c.ch != ' ' || (c.attr & 0x70)) return 1;
  return 0;
}

// A model of its own, drawn by the screen model's parser.
ScreenModel Drawn(const std::string& bytes) {
  ScreenModel saved = Screen;
  ScreenReset();
  ScreenFeed(bytes.data(), bytes.size());
  ScreenModel out = Screen;
  Screen = saved;
  return out;
}

// The frame from `before` (already shown) to `after`, on a known 80x25 terminal.
std::string Step(TerminalFrame& shown, const ScreenModel& m) {
  std::string out;
  FrameDiff(shown, m.cells, ScreenRows, m.column, m.row, true, out);
  return out;
}

TEST(FrameDiffTest, OnlyTheChangedCellsAndTheCursor) {
  struct Case {
    const char* name;
    std::string before, after, sent;
    bool oneByteCp437 = false;
  };
  // clang-format off
  const Case cases[] = {
      {"nothing changed", "abc", "abc", ""},
      {"the cursor only: back on the row, over cells written again", "abcdef", "abcdef\x1b[1;3H", "\rab"},
      {"the cursor only: back on the row", "abcdefghij", "abcdefghij\x1b[1;5H", "\x1b[6D"},
      {"the cursor only: to the row's start", "abcdef", "abcdef\r", "\r"},
      {"the cursor only: far", "abc", "abc\x1b[20;40H", "\x1b[20;40H"},
      {"the cursor only: line feeds from the first column", "ab\r", "ab\x1b[3;1H", "\n\n"},
      {"one cell", "abcdef", "abXdef", "\rabXdef"},
      {"a short gap is written again", "abcdef\x1b[H", "XbcdeY\x1b[H", "XbcdeY\r"},
      {"a long gap is moved over", "abcdefghij\x1b[H", "Xbcdefghi" "Y\x1b[H", "X\x1b[8CY\r"},
      {"bold on: only what changes", "abc\x1b[H", "\x1b[1;37mab\x1b[0mc\x1b[H", "\x1b[1mab\r"},
      {"bold off: from 0, both colours named", "\x1b[1;37mabc\x1b[H", "\x1b[0mab\x1b[1;37mc\x1b[H",
       "\x1b[0;37;40mab\r"},
      {"a background alone", "a  \x1b[H", "\x1b[44m \x1b[0m  \x1b[H", "\x1b[44m \r"},
      {"a cleared tail is erased", "\x1b[2;1Habcdefgh\x1b[H", "\x1b[H", "\n\x1b[K\x1b[H"},
      {"the next row first, then up", "ab\r\nxy\x1b[H", "aZ\r\nQy\x1b[H", "\nQ\x1b[AZ\r"},
      {"a row gone blank before its border: erased, the border written again",
       "top\r\nxabcdefghijklmno\x1b[2;20H|\x1b[H", "top\r\nx\x1b[2;20H|\x1b[H", "\nx\x1b[K\x1b[18C|\x1b[H"},
      {"cells of a colour still to come are written over, not moved across", "\x1b[H",
       "ab\x1b[1mX\x1b[0mcd\x1b[H", "ab cd\rab\x1b[1mX\r"},
      {"two rows gone blank before their border: both erased, then the border up the column",
       "top\r\nxabcdefghijklmno\x1b[2;20H|\r\nxabcdefghijklmno\x1b[3;20H|\x1b[5;1H" + std::string(60, '=') + "\x1b[H",
       "top\r\nx\x1b[2;20H|\r\nx\x1b[3;20H|\x1b[5;1H" + std::string(60, '=') + "\x1b[H",
       "\nx\x1b[K\x1b[B\x1b[K\x1b[18C|\x1b[A\b|\x1b[H"},
      {"a column of cells: down the column, not row by row", "\x1b[H",
       "\x1b[1;5H|\x1b[2;5H|\x1b[3;5H|\x1b[4;5H|\x1b[H", "    |\x1b[B\b|\x1b[B\b|\x1b[B\b|\x1b[H"},
      {"frame lines written again where CP437 costs a byte", "ab\xCD\xCD\x1b[H", "Xb\xCD\xCDY\x1b[H", "Xb\xCD\xCDY\r",
       true},
      {"but not where it goes out as UTF-8", "ab\xCD\xCD\x1b[H", "Xb\xCD\xCDY\x1b[H", "X\x1b[3CY\r"},
  };
  // clang-format on
  for (const Case& c : cases) {
    TerminalFrame shown;
    shown.oneByteCp437 = c.oneByteCp437;
    ScreenModel before = Drawn(c.before), after = Drawn(c.after);
    Step(shown, before);
    EXPECT_EQ(Step(shown, after), c.sent) << c.name;
    EXPECT_EQ(Step(shown, after), "") << c.name << ": sent once";
  }
}

TEST(FrameDiffTest, FirstFrameRepaintsAllInTheCommonestColour) {
  // Both colours are named before the clear, grey on black too: the
  // terminal's own colours never show.
  for (auto [screen, sent] : {std::pair{"\x1b[44m\x1b[2J\x1b[Hhi", "\x1b[0;37;44m\x1b[2J\x1b[Hhi"},
                              std::pair{"hi", "\x1b[0;37;40m\x1b[2J\x1b[Hhi"}}) {
    TerminalFrame shown;
    ScreenModel m = Drawn(screen);
    EXPECT_EQ(Step(shown, m), sent);
    shown.known = false;  // Ctrl-L: the same again
    EXPECT_EQ(Step(shown, m), sent);
  }
}

TEST(FrameDiffTest, ColourChangesNameOnlyWhatChanges) {
  struct Case {
    int from;
    uint8_t to;
    const char* sgr;
  };
  // clang-format off
  const Case cases[] = {
      {-1, 0x07, "\x1b[0;37;40m"}, {0x07, 0x07, ""},          {0x07, 0x0F, "\x1b[1m"},
      {0x0F, 0x07, "\x1b[0;37;40m"}, {0x07, 0x17, "\x1b[44m"},  {0x1F, 0x1E, "\x1b[33m"},
      {0x0E, 0x1B, "\x1b[36;44m"},  {0x07, 0x8F, "\x1b[1;5m"}, {0x8F, 0x0F, "\x1b[0;1;37;40m"},
      {0x71, 0x9C, "\x1b[1;5;31;44m"},
  };
  // clang-format on
  for (const Case& c : cases) EXPECT_EQ(SgrChange(c.from, c.to), c.sgr) << c.from << " to " << int(c.to);
}

TEST(FrameDiffTest, AScrolledListingCostsALine) {
  std::string lines;
  for (int i = 1; i <= 30; ++i) lines += "line " + std::to_string(i) + "\r\n";
  TerminalFrame shown;
  ScreenModel before = Drawn(lines), after = Drawn(lines + "line 31\r\n");
  Step(shown, before);
  std::string sent = Step(shown, after);
  EXPECT_LE(sent.size(), 20u) << sent;
}

// Random screens on random screens: what the diff sends, read on libvterm,
// gives exactly the model, whatever it had before.
TEST(FrameDiffTest, RandomScreensReadBackExactly) {
  std::mt19937 rng(11);
  auto pick = [&](int n) { return int(rng() % unsigned(n)); };
  // On a terminal of its own default colours too (black on white, as a
  // stock xterm): no cell may show them.
  for (int size : {0, 24, 25, -25}) {
    int rows = size == 24 ? 24 : 25;
    vt::Terminal t(80, rows, size < 0 ? 0 : 7, size < 0 ? 7 : 0);
    if (size < 0) size = 25;
    TerminalView view;
    ViewStart(view, size ? 80 : 0, size, size == 25);  // with frame lines written again as well
    ScreenReset();
    for (int round = 0; round < 60; ++round) {
      std::string bytes;
      int n = pick(40);
      // Now and then a frame's sides, as pages draw them: rows that go blank
      // between them are erased and the side written again.
      for (int r = pick(4) ? 26 : 1 + pick(5); r <= 22; ++r)
        bytes += "\x1b[0;37;40m\x1b[" + std::to_string(r) + ";2H\xBA\x1b[" + std::to_string(r) + ";79H\xBA";
      for (int i = 0; i < n; ++i) {
        bytes += "\x1b[" + std::to_string(1 + pick(25)) + ";" + std::to_string(1 + pick(80)) + "H";
        // Bold and blink on and off again.
        const char* const modes[] = {"m", ";1m", ";5m", ";1;5m"};
        bytes += std::string(pick(3) ? "\x1b[" : "\x1b[0;") + std::to_string(30 + pick(8)) + ";" +
                 std::to_string(40 + pick(8)) + modes[pick(4)];
        int len = pick(90);
        for (int k = 0; k < len; ++k)
          bytes.push_back(char(pick(3) ? 'a' + pick(4) : pick(2) ? ' ' : 0xC4 + pick(3)));
        if (pick(8) == 0) bytes += pick(2) ? "\x1b[K" : "\x1b[2J";
        if (pick(10) == 0) bytes += "\x1b[25;1H\r\n\r\n";  // scrolls
      }
      ScreenFeed(bytes.data(), bytes.size());
      if (pick(15) == 0) ViewRepaint(view);
      std::string out;
      ViewRender(view, Screen, out);
      t.FeedCp437(out);
      ASSERT_EQ(t.Differences(Screen, Top(rows), rows), "") << "size " << size << " round " << round;
    }
  }
}

// ---- The demo's screens, frame by frame ----

struct Walk {
  const char* name;
  std::vector<KeyCode> keys;  // from the title screen on
};

// clang-format off
const Walk Walks[] = {
    {"BrowsingPages", {'U', KeyDown, KeyDown, KeyRight, KeyRight, 'N', KeyDown, 'N', KeyUp, 'P', '1', '3', KeyLeft,
                       'L', 'F', 'Q', 'U', KeyRight, KeyRight, KeyRight, KeyRight}},
    {"EditingInBoxes", {'U', KeyEnter, KeyEnter, KeyEnter, KeyEnd, 'x', 'y', KeyBackspace, KeyHome, KeyDelete,
                        KeyEnter, KeyDown, KeyDown, KeyDown, KeyEnter, 'A', 'b', KeyEnter, KeyRight, 'C'}},
    {"BoxesChoicesAndFlags", {'U', KeyDown, KeyDown, KeyDown, KeyDown, KeyDown, KeyDown, KeyDown, KeyDown, KeyDown,
                              KeyDown, KeyDown, KeyEnter, 'A', 'B', KeyEnter, 'N', KeyEnter, KeyDown, KeyEnter,
                              KeyCode{27}}},
    {"ListsAndHelp", {'U', 'U', '3', 'Z', 'H', KeyEnter, 'V', KeyCode{27}, 'E', KeyCode{27}, 'G', 'A', '5', KeyEnter,
                      'L', 'Y', 'y', 'y', KeyEnter}},
    {"SaveOrCancelAndSearch", {'U', KeyEnter, 'z', KeyEnter, KeyRight, 'S', 'S', 'D', 'u', 'l', KeyEnter, 'A'}},
};
// clang-format on

struct Size {
  const char* name;
  int columns, rows;          // 0: not known
  bool blackOnWhite = false;  // the terminal's own colours, as a stock xterm has them
};

struct WalkCase {
  Walk walk;
  Size size;
};

void PrintTo(const WalkCase& c, std::ostream* os) { *os << c.walk.name << " " << c.size.name; }

std::vector<WalkCase> WalkCases() {
  const Size sizes[] = {{"Unknown", 0, 0},
                        {"80x25", 80, 25},
                        {"80x24", 80, 24},
                        {"132x43", 132, 43},
                        {"80x25BlackOnWhite", 80, 25, true}};
  std::vector<WalkCase> out;
  for (const Walk& w : Walks)
    for (const Size& s : sizes) out.push_back({w, s});
  return out;
}

class FrameWalkTest : public HostFixture, public ::testing::WithParamInterface<WalkCase> {};

TEST_P(FrameWalkTest, EveryFrameReadsBackAsTheModel) {
  const WalkCase& c = GetParam();
  std::string error;
  ASSERT_TRUE(MakeDemo(dir, error)) << error;
  HostSettings settings;
  settings.systemDir = dir;
  ASSERT_TRUE(Script::Start(settings, error)) << error;
  TerminalView view;
  // A CP437 caller on the terminals of 25 rows (frame lines are written again).
  ViewStart(view, c.size.columns, c.size.rows, c.size.rows == 25);
  vt::Terminal t(c.size.columns ? c.size.columns : 80, c.size.rows ? c.size.rows : 25, c.size.blackOnWhite ? 0 : 7,
                 c.size.blackOnWhite ? 7 : 0);
  int rows = ViewRows(view), frames = 0;
  size_t sent = 0, printed = 0;
  std::string failure;
  Script::OnWait = [&] {
    if (!failure.empty()) return;
    std::string out;
    ViewRender(view, Screen, out);
    sent += out.size();
    t.FeedCp437(out);
    ++frames;
    std::string d = t.Differences(Screen, Top(rows), rows);
    if (!d.empty()) failure = "frame " + std::to_string(frames) + ":\n" + d + "model:\n" + ScreenDump();
  };
  for (KeyCode k : c.walk.keys) Script::Key(k);
  Run(RunMainMenu);
  printed = Script::Output().size();
  EXPECT_EQ(failure, "");
  EXPECT_GT(frames, int(c.walk.keys.size()) / 2);
  EXPECT_LT(sent, printed) << "frames should cost less than the output as printed";
}

INSTANTIATE_TEST_SUITE_P(Demo, FrameWalkTest, ::testing::ValuesIn(WalkCases()), [](const auto& info) {
  return std::string(info.param.walk.name) + "_" + info.param.size.name;
});

}  // namespace

// ---- The real backends: the terminal's size, resizes and Ctrl-L ----

#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "host/io/backend.h"
#include "host/io/console.h"
#include "host/io/remote.h"
#include "host/term/telnet.h"

using namespace std::string_literals;

namespace {

void Send(int fd, const std::string& bytes) {
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
}

class SizeTest : public HostFixture {
 protected:
  void SetUp() override {
    HostFixture::SetUp();
    StartWith({testutil::MakeUser(0, "Sysop")});
  }
  void TearDown() override {
    ConsoleStop();
    RemoteStop();
    if (master >= 0) close(master);
    if (slave >= 0) close(slave);
    HostFixture::TearDown();
  }
  void Resize(int columns, int rows) {
    winsize ws{uint16_t(rows), uint16_t(columns), 0, 0};
    ASSERT_EQ(ioctl(master, TIOCSWINSZ, &ws), 0);
    raise(SIGWINCH);  // the test is not the pty's session: say it ourselves
  }
  // A key typed and taken: the wait for it sends the frame first. (A resize
  // wakes the wait by itself.)
  void TakeKey() {
    Send(master, "k");
    EXPECT_EQ(HostPollLocal(), 'k');
  }
  // A screen down to its 25th row's edge, as pages and boxes draw.
  static void Draw() {
    HostPrint("\f");
    for (int row = 1; row <= 24; ++row) {
      HostGotoXY(1, row);
      HostPrint("\x01\xBA row %d \x06value %d\x13 notice ", row, row * 7);
    }
  }
  int master = -1, slave = -1;
};

TEST_F(SizeTest, ConsoleFollowsItsSizeAndComesBackWhole) {
  ASSERT_TRUE(testutil::OpenPty(master, slave, 24, 80));
  std::string error;
  ASSERT_TRUE(ConsoleStart(slave, slave, true, error)) << error;
  EXPECT_EQ(TerminalRows, 24);
  Draw();
  TakeKey();
  vt::Terminal t(80, 24);
  t.Feed(testutil::Drain(master, 1000));
  EXPECT_EQ(t.Differences(Screen, 0, 24), "") << t.Dump();

  // Too small: one notice with the size needed and the size seen.
  Resize(70, 20);
  t.Resize(70, 20);
  HostPollLocal();
  t.Feed(testutil::Drain(master, 1000));
  EXPECT_TRUE(t.Has("80x24")) << t.Dump();
  EXPECT_TRUE(t.Has("70x20")) << t.Dump();
  HostPrint("\x02 changed meanwhile");
  TakeKey();
  EXPECT_EQ(testutil::Drain(master, 100), "");  // nothing but the notice

  // Large enough again: the screen as the model has it, at the top left.
  Resize(132, 43);
  t.Resize(132, 43);
  HostPollLocal();
  t.Feed(testutil::Drain(master, 1000));
  EXPECT_EQ(t.Differences(Screen, 0, 25), "") << t.Dump();
  EXPECT_EQ(TerminalRows, 25);

  // Ctrl-L repaints and is no key.
  t.Feed("\x1b[2J");
  Send(master, "\x0cq");
  ASSERT_TRUE(Run([] { EXPECT_EQ(HostWaitKey(), 'q'); }));
  t.Feed(testutil::Drain(master, 1000));
  EXPECT_EQ(t.Differences(Screen, 0, 25), "") << t.Dump();
}

TEST_F(SizeTest, TelnetCallerReportsItsWindowAndCtrlLRepaints) {
  HostSettings settings;
  settings.remoteLink = 1;
  StartWith({testutil::MakeUser(0, "Sysop")}, settings);
  RemoteSettings r;
  r.telnet = true;
  r.idleLimit = 10000;
  std::string error;
  ASSERT_TRUE(testutil::StartRemoteCaller(r, master, slave, error)) << error;
  // The caller agrees to NAWS and says 80x24.
  Send(master, "\xff\xfb\x1f\xff\xfa\x1f\x00\x50\x00\x18\xff\xf0z"s);
  ASSERT_TRUE(Run([] { EXPECT_EQ(HostWaitKey(), 'z'); }));
  EXPECT_EQ(TerminalRows, 24);
  Draw();
  ASSERT_TRUE(Run([] { HostDelay(1); }));  // a pause shows the screen first
  Send(master, "\x0cy");
  ASSERT_TRUE(Run([] { EXPECT_EQ(HostWaitKey(), 'y'); }));
  std::string got = testutil::Drain(master, 1000);
  // Our offers (three bytes each) and the frames, 0xFF doubled.
  std::string data;
  for (size_t i = 0; i < got.size(); ++i) {
    if (uint8_t(got[i]) != TelnetIac) data += got[i];
    else if (i + 1 < got.size() && uint8_t(got[i + 1]) == TelnetIac) data += got[++i];
    else i += 2;
  }
  EXPECT_NE(got.find("\xff\xfd\x1f"), std::string::npos);  // DO NAWS was asked
  size_t repaints = 0;
  for (size_t p = data.find("\x1b[2J"); p != std::string::npos; p = data.find("\x1b[2J", p + 1)) ++repaints;
  EXPECT_EQ(repaints, 2u);  // the first frame, and Ctrl-L's
  vt::Terminal t(80, 24);
  t.FeedCp437(data);
  EXPECT_EQ(t.Differences(Screen, 0, 24), "") << t.Dump();
}

}  // namespace
