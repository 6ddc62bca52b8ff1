// The on-line test and the record guard: who counts as on line, what the
// guard stores, and what it never touches.
#include <fcntl.h>
#include <unistd.h>

#include <functional>

#include "editor/editor.h"
#include "editor/guard_box.h"
#include "editor/pages.h"
#include "harness.h"
#include "input/keys.h"
#include "record/guard.h"

using testutil::MakeUser;
using testutil::OnlineFile;

TEST(SameTextTest, WholeTextsWithLettersFolded) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"John Doe", "John Doe", true},
      {"JOHN DOE", "john doe", true},
      {"", "", true},
      {"John", "John Doe", false},
      {"John Doe", "John", false},
      {"John Doe ", "John Doe", false},
      {"a[", "A{", false},      // only letters fold, not every pair 0x20 apart
      {"\x8E", "\x84", false},  // CP437 letters above 0x7F are compared as they are
      {"Jo\xF0", "JO\xD0", false},
  };
  for (const auto& c : cases) EXPECT_EQ(SameText(c.a, c.b), c.same) << c.a << " / " << c.b;
}

class GuardTest : public HostFixture {
 protected:
  void SetUp() override {
    HostFixture::SetUp();
    Start(4);
  }
  // The caller is Sysop (record 0); John Doe is record 1.
  void Start(int nodes) {
    HostSettings s;
    s.nodes = nodes;
    StartWith({MakeUser(0, "Sysop"), MakeUser(1, "John Doe"), MakeUser(2, "Jane")}, s);
  }
  void Online(const std::vector<std::string>& names) { testutil::WriteFile(Path("ONLINE.PRO"), OnlineFile(names)); }
  // Loads record n into EditRecord and changes it, as a field editor would.
  void Edit(int n) {
    ASSERT_TRUE(ReadEditRecord(n));
    SetFieldText(EditRecord.City, "Paris");
    RecordModified = true;
  }
  bool Guard(std::string_view keys) {
    Script::Type(keys);
    return Run([] { GuardRecord(); });
  }
};

TEST_F(GuardTest, WhoIsOnLine) {
  struct Case {
    const char* what;
    std::string file;  // empty: no ONLINE.PRO
    int nodes;
    const char* name;
    bool online;
  } cases[] = {
      {"no file", "", 4, "John Doe", false},
      {"second node", OnlineFile({"Sysop", "John Doe"}), 4, "John Doe", true},
      {"other case", OnlineFile({"JOHN DOE"}), 4, "John Doe", true},
      {"fifth entry, four nodes", OnlineFile({"a", "b", "c", "d", "John Doe"}), 4, "John Doe", false},
      {"fifth entry, five nodes", OnlineFile({"a", "b", "c", "d", "John Doe"}), 5, "John Doe", true},
      {"no nodes", OnlineFile({"John Doe"}), 0, "John Doe", false},
      {"shorter name on line", OnlineFile({"John"}), 4, "John Doe", false},
      {"longer name on line", OnlineFile({"John Doe Jr"}), 4, "John Doe", false},
      {"short file", OnlineFile({"Sysop"}), 4, "John Doe", false},
      {"entry cut short", OnlineFile({"Sysop"}) + std::string("John Doe\0", 9), 4, "John Doe", false},
      {"name filling its entry", std::string(64, 'X') + OnlineFile({"John Doe"}), 4, "John Doe", true},
      {"empty entries", OnlineFile({"", ""}), 4, "", false},
  };
  for (const auto& c : cases) {
    Start(c.nodes);
    std::remove(Path("ONLINE.PRO").c_str());
    if (!c.file.empty()) testutil::WriteFile(Path("ONLINE.PRO"), c.file);
    EditRecord = MakeUser(1, c.name);
    bool online = !c.online;
    EXPECT_TRUE(Run([&] { online = IsUserOnline(); })) << c.what;
    EXPECT_EQ(online, c.online) << c.what;
  }
}

TEST_F(GuardTest, EmptyNameNeverOpensTheList) {
  Online({"", "John Doe"});
  // A writer holds the list: any open would have to wait for it.
  int fd = open(Path("ONLINE.PRO").c_str(), O_RDWR);
  struct flock fl {};
  fl.l_type = F_WRLCK;
  ASSERT_EQ(fcntl(fd, F_OFD_SETLK, &fl), 0);
  EditRecord = MakeUser(1, "");
  bool online = true;
  EXPECT_TRUE(Run([&] { online = IsUserOnline(); }));
  EXPECT_FALSE(online);
  EXPECT_EQ(Script::DelayCount(), 0);
  close(fd);
}

TEST_F(GuardTest, NameStoredWithoutTerminatorIsReadWithinItsField) {
  std::string full(35, 'A');
  Online({"Sysop", full});
  EditRecord = MakeUser(1, "");
  std::memset(EditRecord.Name, 'A', sizeof EditRecord.Name);  // 36 letters, no terminator
  EXPECT_FALSE(IsUserOnline());
  std::string longer(36, 'A');
  testutil::WriteFile(Path("ONLINE.PRO"), OnlineFile({"Sysop"}) + longer + std::string(28, '\0'));
  EXPECT_TRUE(IsUserOnline());
}

TEST_F(GuardTest, SaveBoxStoresOnSInEitherCase) {
  for (const char* key : {"S", "s"}) {
    Start(4);
    UserRecord caller = CurrentUser;
    Edit(1);
    EXPECT_TRUE(Guard(key)) << key;
    EXPECT_FALSE(RecordModified);
    UserRecord stored = Stored(1);
    EXPECT_EQ(std::memcmp(&stored, &EditRecord, UserRecordSize), 0) << key;
    EXPECT_EQ(std::memcmp(&CurrentUser, &caller, UserRecordSize), 0) << key;  // another user's save
    EXPECT_EQ(HostUserChangedCount, 0);
  }
}

TEST_F(GuardTest, SaveBoxOnScreen) {
  Edit(1);
  EXPECT_TRUE(Guard("c"));
  EXPECT_EQ(At(21, 8, 38), "\xC9" + std::string(36, '\xCD') + "\xBB");
  for (int row : {9, 11, 14}) EXPECT_EQ(At(21, row, 38), "\xBA" + std::string(36, ' ') + "\xBA") << row;
  EXPECT_EQ(At(21, 10, 38), "\xBA  Current Record Has Been Modified  \xBA");
  EXPECT_EQ(At(21, 12, 38), "\xBA        Save Current Record         \xBA");
  EXPECT_EQ(At(21, 13, 38), "\xBA           Cancel Changes           \xBA");
  EXPECT_EQ(At(21, 15, 38), "\xC8" + std::string(36, '\xCD') + "\xBC");
  EXPECT_EQ(ScreenAttr(21, 8), 0x0B);
  EXPECT_EQ(ScreenAttr(23, 10), 0x1E);  // the notice colour
  EXPECT_EQ(ScreenAttr(58, 10), 0x0B);
  EXPECT_EQ(ScreenAttr(30, 12), 0x0F);  // the key letter
  EXPECT_EQ(ScreenAttr(31, 12), 0x07);
  EXPECT_EQ(ScreenAttr(33, 13), 0x0F);
}

TEST_F(GuardTest, AnyOtherKeyCancels) {
  std::string before = UserBaseBytes();
  for (uint16_t key : {uint16_t('c'), uint16_t('C'), uint16_t('\r'), uint16_t('x'), KeyUp}) {
    Edit(1);
    Script::Key(key);
    EXPECT_TRUE(Run([] { GuardRecord(); })) << key;
    EXPECT_TRUE(Script::Idle());
    EXPECT_FALSE(RecordModified) << key;
    EXPECT_EQ(FieldText(EditRecord.City), "Paris");  // the change stays in the buffer
    EXPECT_TRUE(testutil::SameUserBase(UserBaseBytes(), before)) << key;
  }
}

TEST_F(GuardTest, UserOnLineElsewhereIsRefused) {
  Online({"Sysop", "JOHN DOE"});
  std::string before = UserBaseBytes();
  Edit(1);
  EXPECT_TRUE(Guard("S"));
  EXPECT_TRUE(Script::Idle());  // one key, whichever, closes the notice
  EXPECT_TRUE(RecordModified);
  EXPECT_TRUE(testutil::SameUserBase(UserBaseBytes(), before));
  EXPECT_EQ(HostUserChangedCount, 0);
  EXPECT_EQ(At(13, 10, 54), "\xC9" + std::string(52, '\xCD') + "\xBB");
  EXPECT_EQ(At(13, 11, 54), "\xBA  Current User Is Online...Unable To Modify Record  \xBA");
  EXPECT_EQ(At(13, 12, 54), "\xBA                    Press A Key                     \xBA");
  EXPECT_EQ(At(13, 13, 54), "\xC8" + std::string(52, '\xCD') + "\xBC");
  EXPECT_EQ(ScreenAttr(16, 11), 0x0E);
  EXPECT_EQ(ScreenAttr(66, 11), 0x0B);
  EXPECT_EQ(At(21, 8, 1), " ");  // no Save or Cancel box
}

TEST_F(GuardTest, OwnRecordIsSavedOverCurrentUserThoughOnLine) {
  Online({"Sysop"});
  Edit(0);
  EXPECT_TRUE(Guard("S"));
  EXPECT_FALSE(RecordModified);
  UserRecord stored = Stored(0);
  EXPECT_EQ(std::memcmp(&stored, &EditRecord, UserRecordSize), 0);
  EXPECT_EQ(std::memcmp(&CurrentUser, &EditRecord, UserRecordSize), 0);
  EXPECT_EQ(HostUserChangedCount, 1);
}

TEST_F(GuardTest, OwnRecordCancelledLeavesCurrentUser) {
  Online({"Sysop"});
  UserRecord caller = CurrentUser;
  Edit(0);
  EXPECT_TRUE(Guard("C"));
  EXPECT_EQ(std::memcmp(&CurrentUser, &caller, UserRecordSize), 0);
  EXPECT_EQ(HostUserChangedCount, 0);
  UserRecord stored = Stored(0);
  EXPECT_EQ(std::memcmp(&stored, &caller, UserRecordSize), 0);
}

TEST_F(GuardTest, EveryCheckSeesTheListAsItIsNow) {
  // A list that has settled may be remembered between checks; any later
  // write (here of the same size) must still be seen by the next check.
  Online({"Sysop", "John Doe"});
  usleep(150 * 1000);
  EditRecord = MakeUser(1, "John Doe");
  bool first = false, second = true, third = false;
  EXPECT_TRUE(Run([&] { first = IsUserOnline(); }));
  Online({"Sysop", "Jane"});
  EXPECT_TRUE(Run([&] { second = IsUserOnline(); }));
  usleep(150 * 1000);
  Online({"John Doe", "Jane"});
  EXPECT_TRUE(Run([&] { third = IsUserOnline(); }));
  EXPECT_TRUE(first);
  EXPECT_FALSE(second);
  EXPECT_TRUE(third);
  std::remove(Path("ONLINE.PRO").c_str());
  EXPECT_TRUE(Run([&] { third = IsUserOnline(); }));
  EXPECT_FALSE(third);
}

TEST_F(GuardTest, ListHeldByAWriterIsWaitedForAfterAnEarlierRead) {
  Online({"Sysop", "John Doe"});
  usleep(150 * 1000);  // settled: the read may be reused for a moment
  EditRecord = MakeUser(1, "John Doe");
  bool first = false, later = false;
  EXPECT_TRUE(Run([&] { first = IsUserOnline(); }));
  int fd = open(Path("ONLINE.PRO").c_str(), O_RDWR);
  struct flock fl {};
  fl.l_type = F_WRLCK;
  ASSERT_EQ(fcntl(fd, F_OFD_SETLK, &fl), 0);
  usleep(150 * 1000);  // the next page drawn, not the same pass
  Script::OnDelay = [&](uint32_t) { close(fd); };
  EXPECT_TRUE(Run([&] { later = IsUserOnline(); }));
  EXPECT_TRUE(first);
  EXPECT_TRUE(later);
  EXPECT_EQ(Script::DelayCount(), 1);
}

// Another writer stored the record after it was loaded: what the save does
// with it, and what its box says.
TEST_F(GuardTest, SaveOntoARecordChangedMeanwhile) {
  struct Case {
    const char* what;
    std::function<void(UserRecord&)> other;  // the other writer's store
    std::function<void(UserRecord&)> mine;   // the sysop's edit
    const char* box;                         // a line of the box; empty: no box
    bool stored;
    std::function<void(const UserRecord&)> check;
  } cases[] = {
      {"same user, other fields",
       [](UserRecord& r) {
         r.TimesCalled = 9;
         r.AccessFlags |= FlagBit(2);
       },
       [](UserRecord& r) {
         SetFieldText(r.City, "Paris");
         r.AccessFlags |= FlagBit(1);
       },
       "Its changes kept: times_called, access_flags.", true,
       [](const UserRecord& r) {
         EXPECT_EQ(FieldText(r.City), "Paris");
         EXPECT_EQ(+r.TimesCalled, 9u);
         EXPECT_EQ(+r.AccessFlags, FlagBit(1) | FlagBit(2));  // bit by bit
       }},
      {"same field", [](UserRecord& r) { SetFieldText(r.City, "Rome"); },
       [](UserRecord& r) { SetFieldText(r.City, "Paris"); }, "Changed by both, yours saved: city.", true,
       [](const UserRecord& r) { EXPECT_EQ(FieldText(r.City), "Paris"); }},
      {"name in other case is the same user", [](UserRecord& r) { SetFieldText(r.Name, "JOHN DOE"); },
       [](UserRecord& r) { SetFieldText(r.City, "Paris"); }, "Its changes kept: name.", true,
       [](const UserRecord& r) { EXPECT_EQ(FieldText(r.Name), "JOHN DOE"); }},
      {"another user", [](UserRecord& r) { SetFieldText(r.Name, "Somebody Else"); },
       [](UserRecord& r) { SetFieldText(r.City, "Paris"); }, "Another user now stands in this record:", false,
       nullptr},
      {"deleted", [](UserRecord& r) { r.UserFlags |= UfDeleted; },
       [](UserRecord& r) { SetFieldText(r.City, "Paris"); }, "This user was deleted meanwhile:", false, nullptr},
      {"untouched", nullptr, [](UserRecord& r) { SetFieldText(r.City, "Paris"); }, "", true,
       [](const UserRecord& r) { EXPECT_EQ(FieldText(r.City), "Paris"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Start(4);
    ASSERT_TRUE(ReadEditRecord(1));
    c.mine(EditRecord);
    RecordModified = true;
    if (c.other) {
      UserRecord r = Stored(1);
      c.other(r);
      std::string bytes = UserBaseBytes();
      bytes.replace(UserRecordSize, UserRecordSize, reinterpret_cast<const char*>(&r), UserRecordSize);
      testutil::WriteFile(Path("USERBASE.DAT"), bytes);
    }
    std::string before = UserBaseBytes();
    ScreenReset();
    Script::Type(c.box[0] ? "S " : "S");
    EXPECT_TRUE(Run([] { GuardRecord(); }));
    EXPECT_TRUE(Script::Idle());
    if (c.box[0]) {
      EXPECT_TRUE(testutil::ScreenHas(c.box));
    } else {
      EXPECT_FALSE(testutil::ScreenHas("Press A Key"));
    }
    EXPECT_EQ(UserBaseBytes() != before, c.stored);
    if (c.check) c.check(Stored(1));
    if (c.stored) {
      EXPECT_EQ(std::memcmp(&EditRecord, &LoadedRecord, UserRecordSize), 0);  // as stored now
    }
  }
  // A record that is no longer in the user base is not stored either.
  Start(4);
  ASSERT_TRUE(ReadEditRecord(2));
  RecordModified = true;
  ASSERT_EQ(truncate(Path("USERBASE.DAT").c_str(), 2 * UserRecordSize), 0);
  Script::Type("S ");
  EXPECT_TRUE(Run([] { GuardRecord(); }));
  EXPECT_TRUE(testutil::ScreenHas("This record is no longer in the user base:"));
  EXPECT_EQ(UserBaseBytes().size(), 2 * UserRecordSize);
}

// A refused store leaves the change pending only until another record is
// loaded: the change is gone with it, so Q Q leaves without a Save box.
TEST_F(GuardTest, RefusedChangeIsGoneOnceAnotherRecordIsLoaded) {
  Online({"Sysop", "John Doe"});
  HostSettings s;
  s.start = 1;
  StartWith({MakeUser(0, "Sysop"), MakeUser(1, "John Doe"), MakeUser(2, "Jane")}, s);
  std::string before = UserBaseBytes();
  // U; Enter, Enter: the name box opened and left; Right: refused, a key; Q; Q.
  for (uint16_t k :
       {uint16_t('u'), uint16_t('\r'), uint16_t('\r'), KeyRight, uint16_t(' '), uint16_t('q'), uint16_t('q')})
    Script::Key(k);
  EXPECT_FALSE(Run([] { RunMainMenu(); }));  // Q in the menu ends the run
  EXPECT_TRUE(Script::Idle());
  EXPECT_EQ(Script::Output().find("ave Current Record"), std::string::npos);
  EXPECT_TRUE(testutil::SameUserBase(UserBaseBytes(), before));
}

// A base that is only read: every page says so, and nothing is stored.
TEST_F(GuardTest, ReadOnlyBaseIsBrowsedAndNeverWritten) {
  HostSettings s;
  s.readOnly = true;
  StartWith({MakeUser(0, "Sysop"), MakeUser(1, "John Doe")}, s);
  std::string before = UserBaseBytes();
  EXPECT_TRUE(HostUserBaseReadOnly());
  for (int page : {1, 2, 3}) {
    CurrentPage = page;
    ASSERT_TRUE(ReadEditRecord(1));
    EXPECT_TRUE(Run([] { DrawRecordPage(); }));
    EXPECT_EQ(At(34, 1, 13), "\xB5 READ ONLY \xC6") << page;
  }
  Edit(1);
  Script::Type("S\r");
  EXPECT_TRUE(Run([] { GuardRecord(); }));
  EXPECT_TRUE(Script::Idle());
  EXPECT_NE(Script::Output().find("The user base is open for reading only: nothing was stored."),
            std::string::npos);
  UserRecord added{};
  Script::Type("\r");
  EXPECT_TRUE(Run([&] { EXPECT_FALSE(HostAppendUser(added)); }));
  EXPECT_TRUE(testutil::SameUserBase(UserBaseBytes(), before));
  EXPECT_FALSE(testutil::Exists(Path("JOURNAL")));
}
