// The title screen, main menu and the editor's command loop.
#include <unistd.h>

#include <string>
#include <vector>

#include "editor/pages.h"
#include "harness.h"
#include "input/keys.h"

namespace {

// Each name carries the record's index, so a test can tell from the name alone which record was
// loaded. The default flag matters for runs through the entry point, which turns away users
// without ANSI or Avatar.
std::vector<UserRecord> Users(int n, uint32_t flags = UfAnsi) {
  std::vector<UserRecord> users;
  for (int i = 0; i < n; ++i) users.push_back(testutil::MakeUser(i, "User" + std::to_string(i), flags));
  return users;
}

int Count(const std::string& haystack, const std::string& needle) {
  int n = 0;
  for (size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++n;
  return n;
}

// Drawing a screen starts by clearing it, so counting this sequence in the output counts the
// redraws.
const char* const ClearScreen = "\x1b[2J";
const char* const SaveBoxText = "Current Record Has Been Modified";

// Tests queue all their keys first and then run the editor on them. The globals and the screen
// keep their state after the run, so they can be checked there.
class EditorLoopTest : public HostFixture {
 protected:
  // START is a record index from 0, and a REMOTELINK other than 0 makes the run take keys from the
  // remote side.
  void Start(int users, int start = 0, uint32_t remoteLink = 0) {
    HostSettings s;
    s.start = start;
    s.remoteLink = remoteLink;
    StartWith(Users(users), s);
  }
  void Keys(const std::vector<KeyCode>& keys) {
    for (KeyCode k : keys) Script::Key(k);
  }
  // The editor runs until the script is used up.
  void RunEditorKeys(const std::vector<KeyCode>& keys) {
    Keys(keys);
    // The editor does not return by itself here: the run is ended when it asks for a key and none
    // is left, so Run gives false. Keys that include Q would return and fail this check.
    EXPECT_FALSE(Run([] { RunEditor(); }));
    EXPECT_TRUE(Script::Idle());
  }
  void ExpectMarkerOn(int field) {
    EXPECT_EQ(CurrentField, field);
    // GotoMarker puts the cursor where the editor believes the marker is; the cell there must
    // really show it. The call moves the cursor, so checks of its position must come before.
    ASSERT_TRUE(Run([] { GotoMarker(); }));
    EXPECT_EQ(At(Screen.column, Screen.row, 1), ">") << ScreenDump();
  }
};

// START and RECORD are indexes from 0, and RECORD is the one expected after the keys.
struct RecordCase {
  int users, start;
  std::vector<KeyCode> keys;
  int record;
};

TEST_F(EditorLoopTest, PreviousAndNextRecordWrapAround) {
  // clang-format off
  const RecordCase cases[] = {
      {5, 0, {KeyLeft}, 4},  {5, 4, {KeyRight}, 0}, {5, 2, {KeyRight}, 3},
      {5, 2, {KeyLeft}, 1},  {5, 0, {'4'}, 4},      {5, 4, {'6'}, 0},
      {1, 0, {KeyLeft}, 0},  {1, 0, {KeyRight}, 0}, {5, 3, {KeyRight, '6', KeyRight}, 1},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE("start " + std::to_string(c.start) + " of " + std::to_string(c.users));
    Start(c.users, c.start);
    RunEditorKeys(c.keys);
    EXPECT_EQ(CurrentRecord, c.record);
    EXPECT_EQ(FieldText(EditRecord.Name), "User" + std::to_string(c.record));
    // The screen counts from 1, so index 4 of 5 users reads "Record 5/5".
    std::string tag = "Record " + std::to_string(c.record + 1) + "/" + std::to_string(c.users);
    EXPECT_EQ(At(5, 1, int(tag.size())), tag);
  }
}

TEST_F(EditorLoopTest, RecordPastTheEndStepsBackIntoTheBase) {
  // A pick from the user list may name a record past the last one.
  for (KeyCode step : {KeyRight, KeyLeft}) {
    SCOPED_TRACE(step);
    Start(3);
    RunEditorKeys({'U', 'P'});
    ASSERT_EQ(CurrentRecord, 15);
    // Each run starts again at the start record, so the pick is repeated before the step. From
    // index 15 with three users, Right lands on 0 and Left on 2, the last record.
    RunEditorKeys({'U', 'P', step});
    EXPECT_EQ(CurrentRecord, step == KeyRight ? 0 : 2);
    EXPECT_EQ(FieldText(EditRecord.Name), step == KeyRight ? "User0" : "User2");
  }
}

TEST_F(EditorLoopTest, RecordChangeKeepsPageAndField) {
  Start(3);
  RunEditorKeys({'N', KeyDown, KeyDown, KeyRight});
  EXPECT_EQ(CurrentRecord, 1);
  EXPECT_EQ(CurrentPage, 2);
  ExpectMarkerOn(3);
  EXPECT_EQ(At(12, 2, 5), "User1");
}

struct FieldCase {
  std::vector<KeyCode> keys;
  int page, field;
  int clears;  // screens drawn: the marker moves without a redraw
};

TEST_F(EditorLoopTest, FieldMarkerMovesAndWraps) {
  // Page 1 has 31 fields, so 31 steps down from field 1 pass the last one and come back to the
  // first.
  std::vector<KeyCode> down31(31, KeyDown);
  // clang-format off
  const FieldCase cases[] = {
      {{KeyUp}, 1, 31, 1},
      {{'8'}, 1, 31, 1},
      {{KeyDown, '2', KeyDown}, 1, 4, 1},
      {down31, 1, 1, 1},
      {{'N', KeyUp}, 2, 38, 2},
      {{'N', KeyUp, KeyDown}, 2, 1, 2},
      {{'3', KeyUp}, 3, 16, 2},
      {{'3', KeyUp, KeyDown}, 3, 1, 2},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE("page " + std::to_string(c.page) + " field " + std::to_string(c.field));
    Start(2);
    RunEditorKeys(c.keys);
    EXPECT_EQ(CurrentPage, c.page);
    ExpectMarkerOn(c.field);
    // The first page drawn counts as one clear and a change of page adds another; steps of the
    // marker must add none.
    EXPECT_EQ(Count(Script::Output(), ClearScreen), c.clears);
  }
  // The old cell is blanked: after Up from field 1 only field 31 is marked.
  Start(2);
  RunEditorKeys({KeyUp});
  EXPECT_EQ(At(3, 2, 1), " ");
  EXPECT_EQ(At(49, 15, 1), ">");
}

TEST_F(EditorLoopTest, PasswordFieldMovesOnlyTheMarker) {
  Start(2);
  RunEditorKeys({KeyDown, KeyDown});
  ExpectMarkerOn(3);
  // The row is compared whole, so moving the marker must neither damage the label nor reveal the
  // password.
  EXPECT_EQ(At(3, 4, 25), ">Password... <NOT SHOWN> ");
}

struct PageCase {
  std::vector<KeyCode> keys;
  int page;
};

TEST_F(EditorLoopTest, PageKeysSelectPagesAndFieldOne) {
  // clang-format off
  const PageCase cases[] = {
      {{'N'}, 2},           {{'n', 'n'}, 3}, {{'N', 'N', 'N'}, 1},           {{'P'}, 3},
      {{'p', 'p'}, 2},      {{'3'}, 3},      {{'3', '1'}, 1},                {{'N', KeyDown, KeyDown, 'N'}, 3},
      {{'3', KeyDown, 'n'}, 1},              {{KeyDown, 'P'}, 3},
  };
  // clang-format on
  const char* const heads[] = {"", "User Name", "Page 2", "Page 3"};
  for (const auto& c : cases) {
    SCOPED_TRACE("page " + std::to_string(c.page));
    Start(2);
    RunEditorKeys(c.keys);
    EXPECT_EQ(CurrentPage, c.page);
    // Field 1 is expected even after the marker had been moved down, so a page key resets the
    // field and does not carry it over.
    ExpectMarkerOn(1);
    // Pages count from 1, and the empty first entry of heads only fills index 0.
    EXPECT_NE(ScreenDump().find(heads[c.page]), std::string::npos);
    EXPECT_EQ(CurrentRecord, 0);
  }
}

TEST_F(EditorLoopTest, KeysWithoutCommandPrintNothing) {
  const KeyCode keys[] = {'5', '7', '9', '0', KeyHome, KeyEnd, KeyDelete, 'B', 'b', 'x', 'Z', 27, 0x4900, 0};
  Start(3, 1);
  // A run without keys gives the output to compare with. Matching it byte for byte catches even a
  // redraw that would leave the screen looking the same.
  RunEditorKeys({});
  std::string before = Script::Output();
  for (KeyCode k : keys) {
    SCOPED_TRACE(k);
    Start(3, 1);
    RecordModified = true;  // entering the editor starts without a pending change
    RunEditorKeys({k});
    EXPECT_EQ(Script::Output(), before);
    EXPECT_EQ(CurrentRecord, 1);
    EXPECT_EQ(CurrentPage, 1);
    EXPECT_EQ(CurrentField, 1);
    EXPECT_FALSE(RecordModified);
  }
}

// The cursor waits where the field's value starts, not on the marker: for field 1 the marker
// stands in column 3 and the cursor in column 16.
TEST_F(EditorLoopTest, TheCursorWaitsOnTheMarkedField) {
  struct Case {
    const char* name;
    std::vector<KeyCode> keys;
    int column, row;
  };
  // clang-format off
  const Case cases[] = {
      {"a page drawn", {}, 16, 2},
      {"the marker moved", {KeyDown, KeyDown}, 16, 4},
      {"another page", {'N'}, 14, 5},
      {"a box closed", {KeyEnter, KeyEnter}, 16, 2},
      {"the Save box: inside it, off its frame", {KeyEnter, 'x', KeyEnter, KeyRight}, 22, 14},
  };
  // clang-format on
  for (const Case& c : cases) {
    Start(3, 1);
    RunEditorKeys(c.keys);
    EXPECT_EQ(Screen.column, c.column) << c.name;
    EXPECT_EQ(Screen.row, c.row) << c.name;
  }
}

TEST_F(EditorLoopTest, CreateAppendsAZeroRecordAndShowsIt) {
  Start(5, 2);
  RunEditorKeys({'N', KeyDown, 'C'});
  EXPECT_EQ(NumUsers, 6);
  EXPECT_EQ(CurrentRecord, 5);
  EXPECT_EQ(UserBaseBytes().size(), 6 * UserRecordSize);
  // A new record is zero in every byte except its number, and memcmp compares all of it, so bytes
  // left over from the edited record would be caught.
  UserRecord expected{};
  expected.RecordNo = 5;
  UserRecord stored = Stored(5);
  EXPECT_EQ(std::memcmp(&stored, &expected, sizeof stored), 0);
  EXPECT_EQ(FieldText(Stored(2).Name), "User2");
  EXPECT_EQ(EditRecord.RecordNo, 5);
  EXPECT_EQ(At(5, 1, 10), "Record 6/6");
  EXPECT_EQ(CurrentPage, 2);
  ExpectMarkerOn(2);

  // The second run shows that the count of users carries over between editors, while the current
  // record does not.
  RunEditorKeys({'c'});  // a fresh editor at the start record, then one more
  EXPECT_EQ(NumUsers, 7);
  EXPECT_EQ(CurrentRecord, 6);
  EXPECT_EQ(Stored(6).RecordNo, 6);
}

// A base of 32,767 users is full: the record numbers reach no further.
TEST_F(EditorLoopTest, CreateRefusedOnAFullBase) {
  Start(2);
  // Lengthening the file this way adds records of zeros without writing them. It happens after the
  // start with two users, so the editor has to take the count from the file again to see that it
  // is full.
  ASSERT_EQ(truncate(Path("USERBASE.DAT").c_str(), off_t{32767} * off_t(UserRecordSize)), 0);  // sparse
  // The Enter after C answers the message about the full base.
  RunEditorKeys({'C', '\r'});
  EXPECT_EQ(NumUsers, 32767);
  EXPECT_EQ(CurrentRecord, 0);
  EXPECT_EQ(UserBaseBytes().size(), 32767 * UserRecordSize);
  EXPECT_NE(Script::Output().find("The user base is full: it holds 32767 users"), std::string::npos);
}

TEST_F(EditorLoopTest, EnterCountsAsAChangeEvenWhenNothingChanged) {
  Start(3);
  // The first Enter opens field 1 for input and the second accepts its text as it stands. Several
  // tests below use this pair to get a pending change.
  RunEditorKeys({KeyEnter, KeyEnter});
  EXPECT_TRUE(RecordModified);
  EXPECT_EQ(FieldText(Stored(0).Name), "User0");
}

TEST_F(EditorLoopTest, LeavingAChangedRecordAsksSaveOrCancel) {
  // Each command that leaves the record shows the box first; the answer
  // 'c' cancels, and the command goes on (it may then wait for more keys).
  const KeyCode leaving[] = {KeyRight, KeyLeft, '6', '4', 'F', 'l', 'J', 'S', 'U', 'C', 'G', 'q'};
  for (KeyCode k : leaving) {
    SCOPED_TRACE(k);
    Start(3, 1);
    Keys({KeyEnter, KeyEnter, k, 'c'});
    // The result is not checked because it differs by command: Q returns from the editor, while
    // the others go on until the keys run out.
    Run([] { RunEditor(); });
    EXPECT_EQ(Count(Script::Output(), SaveBoxText), 1);
    EXPECT_FALSE(RecordModified);
  }
}

TEST_F(EditorLoopTest, StayingOnTheRecordKeepsTheChangeWithoutABox) {
  // RIP Font (page 3, field 16) flips on Enter; the commands that stay on the
  // record keep that change in memory and show no box. E is left with
  // Ctrl-Q, V with Enter at its template prompt.
  const std::vector<KeyCode> staying[] = {
      {'N'}, {'p'}, {'1'},           {'3'},       {KeyUp},     {KeyDown},       {'8'},          {'2'},
      {'A'}, {'a'}, {'H', KeyEnter}, {'E', 0x11}, {'e', 0x11}, {'V', KeyEnter}, {'v', KeyEnter}};
  for (const auto& keys : staying) {
    SCOPED_TRACE(keys[0]);
    Start(3, 1);
    // Up from field 1 wraps to field 16, the last on page 3. These keys stay queued, and the keys
    // of the case follow them in the same run.
    Keys({'3', KeyUp, KeyEnter});
    RunEditorKeys(keys);
    EXPECT_EQ(Count(Script::Output(), SaveBoxText), 0);
    EXPECT_TRUE(RecordModified);
    EXPECT_EQ(CurrentRecord, 1);
    // The flip exists only in memory: the edited record has 1 while the file still has 0.
    EXPECT_EQ(EditRecord.RipFont, 1);
    EXPECT_EQ(Stored(1).RipFont, 0);
  }
}

TEST_F(EditorLoopTest, BothKeysOfACommandActAlike) {
  // Remote callers send letters in either case; the keypad digits stand for
  // the cursor keys.
  const KeyCode pairs[][2] = {
      {KeyUp, '8'}, {KeyDown, '2'}, {KeyLeft, '4'}, {KeyRight, '6'}, {'N', 'n'}, {'P', 'p'},
      {'H', 'h'},   {'Q', 'q'},     {'E', 'e'},     {'G', 'g'},      {'C', 'c'}, {'F', 'f'},
      {'L', 'l'},   {'J', 'j'},     {'S', 's'},     {'A', 'a'},      {'U', 'u'}, {'V', 'v'},
  };
  // This run stops with the change pending and no command given, so its output is what a key
  // without any effect would produce.
  Start(4, 1);
  Keys({KeyEnter, KeyEnter});
  Run([] { RunEditor(); });
  const std::string before = Script::Output();
  for (const auto& pair : pairs) {
    SCOPED_TRACE(pair[0]);
    std::string output[2];
    for (int i = 0; i < 2; ++i) {
      Start(4, 1);
      Keys({KeyEnter, KeyEnter, pair[i], 's'});  // a pending change, saved where the guard asks
      Run([] { RunEditor(); });
      output[i] = Script::Output();
    }
    EXPECT_EQ(output[0], output[1]);
    // Without this check a pair of keys that both do nothing would pass, since their outputs would
    // be equal too.
    EXPECT_NE(output[0], before);  // the key did something
  }
}

TEST_F(EditorLoopTest, GuardAnswerDecidesWhatIsStored) {
  // RIP Font (page 3, field 16) flips on Enter; Right then asks Save or Cancel.
  struct Case {
    KeyCode answer;
    int ripFont;
  };
  // S writes the change before moving on. The x is neither answer's letter, yet the change is
  // dropped and the move to the next record still happens.
  for (const Case c : {Case{'s', 1}, Case{'x', 0}}) {
    SCOPED_TRACE(c.answer);
    Start(3);
    RunEditorKeys({'3', KeyUp, KeyEnter, KeyRight, c.answer});
    EXPECT_EQ(Stored(0).RipFont, c.ripFont);
    EXPECT_EQ(CurrentRecord, 1);
    EXPECT_FALSE(RecordModified);
    EXPECT_EQ(At(5, 1, 10), "Record 2/3");
    EXPECT_EQ(CurrentPage, 3);
    ExpectMarkerOn(16);
  }
}

TEST_F(EditorLoopTest, SearchAgainGuardsOnlyOnceASearchWasMade) {
  Start(3);
  // A has no box among the commands that stay on the record, because no search is active there.
  // With one active it may leave the record, so the same key has to ask first.
  SearchActive = true;
  std::strcpy(SearchText, "User2");
  Keys({KeyEnter, KeyEnter, 'A', 'c'});
  Run([] { RunEditor(); });
  EXPECT_EQ(Count(Script::Output(), SaveBoxText), 1);
}

TEST_F(EditorLoopTest, RemoteCursorKeysDriveTheLoop) {
  Start(4, 0, 1);
  // The sequences are Right, Right, Left and Down, so the record goes 0, 1, 2, 1. Down moves to
  // field 2, and N then opens page 2 and resets the field to 1.
  Script::Remote("\x1b[C\x1b[C\x1b[D\x1b[B"
                 "n");
  EXPECT_FALSE(Run([] { RunEditor(); }));
  EXPECT_EQ(CurrentRecord, 1);
  EXPECT_EQ(CurrentPage, 2);
  EXPECT_EQ(CurrentField, 1);
}

TEST_F(EditorLoopTest, HelpScreenThenThePageAgain) {
  Start(2);
  // No key follows, so the run ends at the help screen's prompt and the help is still on the
  // screen for the checks.
  RunEditorKeys({'h'});
  EXPECT_EQ(Row(1), std::string(31, ' ') + "Available Commands" + std::string(31, ' '));
  EXPECT_EQ(Row(2), std::string(79, '\xC4') + " ");
  EXPECT_EQ(At(1, 3, 20), "[G] Global Functions");
  EXPECT_EQ(ScreenAttr(1, 3), 0x0E);
  EXPECT_EQ(ScreenAttr(2, 3), 0x0B);
  EXPECT_EQ(At(1, 4, 76), "[S] Search (Searches the following text fields:  Name, Alias, Country,      ");
  EXPECT_EQ(At(1, 5, 60), "    State, City, Company, Address, Comment, Phone Number)   ");
  EXPECT_EQ(At(1, 10, 26), "[E] Edit Flag Descriptions");
  EXPECT_EQ(At(1, 13, 19), "[C] Create New User");
  EXPECT_EQ(At(1, 14, 19), "[1] Goto first page");
  EXPECT_EQ(At(1, 15, 19), "[3] Goto third page");
  EXPECT_EQ(At(1, 19, 70), "Use up and down arrow keys or keypad to select field to edit.         ");
  EXPECT_EQ(At(1, 20, 27), "Press ENTER to edit a field");
  EXPECT_EQ(At(1, 22, 29), "Press [Enter] To Continue... ");

  Start(2);
  RunEditorKeys({'H', KeyEnter});
  EXPECT_EQ(At(4, 2, 9), "User Name");
  // Enter has to bring the page back by a full redraw, as the help screen has overwritten it.
  EXPECT_EQ(Count(Script::Output(), ClearScreen), 3);  // page, help, page
}

// ---- Title screen and main menu ----

class MainMenuTest : public HostFixture {
 protected:
  bool RunEntry() {
    return Run([] { TorvexEntry(0, 0, 0); });
  }
};

TEST_F(MainMenuTest, TitleScreenAndMenu) {
  StartWith(Users(2));
  // With no keys queued the run ends while the menu waits for a choice, which leaves title and
  // menu on the screen.
  EXPECT_FALSE(RunEntry());
  EXPECT_EQ(Row(1), std::string(37, ' ') + "TORVEX" + std::string(37, ' '));
  EXPECT_EQ(ScreenAttr(38, 1), 0x0B);
  EXPECT_EQ(At(35, 2, 12), "Version 1.00");
  for (int row = 3; row <= 4; ++row) {  // the two credits lines, centred
    std::string line = Row(row);
    size_t first = line.find_first_not_of(' '), last = line.find_last_not_of(' ');
    ASSERT_NE(first, std::string::npos);
    // FIRST is the left margin and 79 - LAST the right one. They are equal, or the left is one
    // wider: a line of 41 characters leaves 39 blanks, 20 before it and 19 after.
    EXPECT_LE(int(first) - int(79 - last), 1);
    EXPECT_GE(int(first) - int(79 - last), 0);
    EXPECT_EQ(ScreenAttr(int(first) + 1, row), 0x07);
  }
  EXPECT_EQ(Row(5), std::string(79, '\xC4') + " ");
  EXPECT_EQ(ScreenAttr(1, 5), 0x09);
  EXPECT_EQ(At(33, 7, 16), "<U>  User Editor");
  EXPECT_EQ(At(33, 9, 9), "<Q>  Quit");
  EXPECT_EQ(At(33, 11, 15), "Please Select>>");
  EXPECT_EQ(ScreenAttr(33, 11), 0x0D);
}

TEST_F(MainMenuTest, TerminalCheck) {
  struct Case {
    uint32_t flags;
    bool allowed;
  };
  const Case cases[] = {{0, false},
                        {UfAnsi, true},
                        {UfAvatar, true},
                        {UfAvatarPlus, true},
                        {UfHotkeys | UfNoIbmChars | UfFullScreenEditor, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flags);
    StartWith(Users(1, c.flags));
    // One script serves both outcomes: the refusal takes only the Enter, and the menu reads on up
    // to Q. The x is left over either way, which the Idle check below relies on.
    Script::Type("\rQx");
    EXPECT_FALSE(RunEntry());
    bool menu = Script::Output().find("User Editor") != std::string::npos;
    EXPECT_EQ(menu, c.allowed);
    if (!c.allowed) {
      EXPECT_EQ(At(1, 7, 57), "You must have ANSI or Avatar support to use this program.");
      EXPECT_EQ(At(1, 8, 35), "Press [Enter] to return to the BBS.");
      EXPECT_EQ(Row(1).substr(37, 6), "TORVEX");
    }
    // The refusal takes Enter and ends the run; the menu ignores Enter and ends on Q.
    EXPECT_FALSE(Script::Idle());
  }
}

TEST_F(MainMenuTest, QuitInTheEditorReturnsToTheMenu) {
  HostSettings s;
  s.start = 1;
  StartWith(Users(3), s);
  Script::Type("U");
  Script::Key(KeyRight);
  Script::Type("N");
  Script::Key(KeyDown);
  Script::Type("Q");
  // Q ends only the editor. The menu then asks for another key, finds none and the run is cut off
  // there, so the title has been drawn twice.
  EXPECT_FALSE(RunEntry());
  EXPECT_EQ(At(33, 11, 15), "Please Select>>");
  EXPECT_EQ(Count(Script::Output(), "TORVEX"), 2);

  // U again starts afresh at the start record; Q in the menu ends the run.
  StartWith(Users(3), s);
  // The menu ignores the x. After the moves in the first editor, "quQQz" reads as leave it, open a
  // second one, leave that, and quit the menu.
  Script::Type("xU");
  Script::Key(KeyRight);
  Script::Type("N");
  Script::Key(KeyDown);
  Script::Type("quQQz");
  EXPECT_FALSE(RunEntry());
  // The first editor was left on record 2, page 2 and field 2, so these values show that nothing
  // of its position reached the second one.
  EXPECT_EQ(CurrentRecord, 1);
  EXPECT_EQ(CurrentPage, 1);
  EXPECT_EQ(CurrentField, 1);
  EXPECT_FALSE(Script::Idle());  // the 'z' after the menu's Q was never read
}

}  // namespace
