// A co-sysop's run under the caller's cap: whose records he may change, what
// he may give, and what he is told, on the host's screen model.
#include <cstring>
#include <string>
#include <vector>

#include "editor/editor.h"
#include "editor/field_edit.h"
#include "editor/flagdesc.h"
#include "editor/guard_box.h"
#include "editor/pages.h"
#include "editor/validate.h"
#include "formats/flag_descriptions.h"
#include "global/global.h"
#include "harness.h"
#include "input/flag_panel.h"
#include "input/keys.h"
#include "record/cap.h"
#include "record/guard.h"

using testutil::MakeUser;
using testutil::ScreenHas;

namespace {

uint32_t Flags(const std::string& letters) {
  uint32_t set = 0;
  for (char c : letters) set |= FlagBit(FlagNumber(c));
  return set;
}

UserRecord User(int n, const std::string& name, uint16_t level, const std::string& flags = "") {
  UserRecord r = MakeUser(n, name);
  r.Level = level;
  r.AccessFlags = Flags(flags);
  return r;
}

const char* const AboveTag = "\xB5 ABOVE YOUR LEVEL \xC6";

class CallerCapTest : public HostFixture {
 protected:
  // The caller, Co Sysop, is record 0 at level 100 with flags ABC; Boss is
  // above him, Peer at his level, Member below.
  void Start(bool capped = true, int securityLevel = -1) {
    HostSettings s;
    s.callerCap = capped;
    s.securityLevel = securityLevel;
    StartWith({User(0, "Co Sysop", 100, "ABC"), User(1, "Boss", 200, "ABCDEF"), User(2, "Peer", 100, "A"),
               User(3, "Member", 20, "AD")},
              s);
  }
  void Load(int n) {
    ASSERT_TRUE(ReadEditRecord(n));
    CurrentRecord = static_cast<int16_t>(n);
    CurrentPage = 1;
    CurrentField = 1;
  }
  // Marks field on page 1 and runs its editor with the keys (0x7F is
  // Delete); true when it returned with every key used.
  bool EditField(int field, const std::string& keys) {
    CurrentPage = 1;
    CurrentField = field;
    for (char c : keys) Script::Key(c == '\x7F' ? KeyDelete : static_cast<uint8_t>(c));
    return Run([] { EditCurrentField(); }) && Script::Idle();
  }
  // The editor from record n until the keys run out.
  void Editor(int n, const std::vector<KeyCode>& keys) {
    StartRecord = static_cast<uint16_t>(n);
    for (KeyCode k : keys) Script::Key(k);
    EXPECT_FALSE(Run([] { RunEditor(); }));
    EXPECT_TRUE(Script::Idle());
  }
};

// Fields of page 1, counted from 1.
constexpr int LevelField = 11, FlagsField = 12, ExpLevelField = 14, ExpFlagsOnField = 15, ExpFlagsOffField = 16;

// Deletes at the start of a number box empty it.
const std::string Emptied(5, '\x7F');

}  // namespace

// The caller's level is his record's, or the drop file's line 8 when that is lower.
TEST_F(CallerCapTest, CallersLevelIsTheLowerOfRecordAndLineEight) {
  struct Case {
    int securityLevel;
    uint16_t level;
  } cases[] = {{-1, 100}, {50, 50}, {100, 100}, {65535, 100}, {0, 0}};
  for (const Case& c : cases) {
    Start(true, c.securityLevel);
    EXPECT_TRUE(CallerCapped);
    EXPECT_EQ(CallerLevel, c.level) << c.securityLevel;
    EXPECT_EQ(CallerFlags, Flags("ABC"));
  }
  Start(false);
  EXPECT_FALSE(CallerCapped);
}

TEST_F(CallerCapTest, CallerBelowTheLeastLevelIsRefusedAtTheStart) {
  struct Case {
    int minLevel, securityLevel;
    bool refused;
  } cases[] = {{100, -1, false}, {101, -1, true}, {100, 99, true}, {50, 60, false}, {0, 0, false}};
  for (const Case& c : cases) {
    UserRecord caller = User(0, "Co Sysop", 100);
    testutil::WriteFile(Path("USERBASE.DAT"), std::string(reinterpret_cast<const char*>(&caller), UserRecordSize));
    HostSettings s;
    s.systemDir = dir;
    s.minLevel = c.minLevel;
    s.securityLevel = c.securityLevel;
    std::string error;
    EXPECT_EQ(HostOpen(s, error), !c.refused) << c.minLevel << " " << c.securityLevel;
    if (!c.refused) continue;
    EXPECT_EQ(HostOpenFailure, ExitRefused);
    std::string level = std::to_string(c.securityLevel >= 0 ? c.securityLevel : 100);
    EXPECT_EQ(error, "the caller's level " + level + " is below --min-level " + std::to_string(c.minLevel) +
                         ": the door is refused");
  }
  HostClose();
}

// Who may be changed, and what a change may give.
TEST_F(CallerCapTest, RulesOfTheCap) {
  Start();
  UserRecord member = User(3, "Member", 20, "AD");
  member.ExpLevel = 300;  // set by the sysop: lowered or left, never raised
  struct Case {
    const char* what;
    void (*change)(UserRecord&);
    bool gives;
  } cases[] = {
      {"nothing", [](UserRecord&) {}, false},
      {"level to his own", [](UserRecord& r) { r.Level = 100; }, false},
      {"level above his own", [](UserRecord& r) { r.Level = 101; }, true},
      {"exp level above his, lowered", [](UserRecord& r) { r.ExpLevel = 250; }, false},
      {"exp level above his, raised", [](UserRecord& r) { r.ExpLevel = 301; }, true},
      {"his own flag", [](UserRecord& r) { r.AccessFlags |= Flags("B"); }, false},
      {"a flag he has not", [](UserRecord& r) { r.AccessFlags |= Flags("E"); }, true},
      {"a flag he has not, already set, cleared", [](UserRecord& r) { r.AccessFlags &= ~Flags("D"); }, false},
      {"exp flag on he has not", [](UserRecord& r) { r.ExpFlagsOn |= Flags("Z"); }, true},
      {"exp flag off he has not", [](UserRecord& r) { r.ExpFlagsOff |= Flags("Z"); }, false},
  };
  for (const Case& c : cases) {
    UserRecord after = member;
    c.change(after);
    EXPECT_EQ(GivesAboveCaller(member, after), c.gives) << c.what;
  }
  EXPECT_FALSE(AboveCaller(User(2, "Peer", 100)));
  EXPECT_TRUE(AboveCaller(User(1, "Boss", 101)));
  EXPECT_EQ(HighestLevelToGive(20), 100);
  EXPECT_EQ(HighestLevelToGive(300), 300);
  EXPECT_EQ(FlagsToGive(Flags("D")), Flags("ABCD"));

  Start(false);  // without the cap nothing is held back
  UserRecord raised = member;
  raised.Level = 65535;
  raised.AccessFlags = ~0u;
  EXPECT_FALSE(GivesAboveCaller(member, raised));
  EXPECT_FALSE(AboveCaller(raised));
  EXPECT_EQ(HighestLevelToGive(0), 65535);
  EXPECT_EQ(FlagsToGive(0), ~0u);
}

// A user above the caller: his pages are tagged, no field of his opens
// (his password box included) and V does not validate him.
TEST_F(CallerCapTest, UserAboveTheCallerIsOnlyShown) {
  Start();
  std::string before = UserBaseBytes();
  for (int page : {1, 2, 3}) {
    Load(1);
    CurrentPage = page;
    EXPECT_TRUE(Run([] { DrawRecordPage(); }));
    EXPECT_EQ(At(34, 1, 20), AboveTag) << page;
  }
  Load(2);  // at his level: his to change
  EXPECT_TRUE(Run([] { DrawRecordPage(); }));
  EXPECT_EQ(At(34, 1, 20), std::string(20, '\xCD'));

  // Enter on the password, then V; Right leaves without a Save box.
  ScreenReset();
  Script::ClearOutput();
  Editor(1, {KeyDown, KeyDown, KeyEnter, ' ', 'v', ' ', KeyRight});
  EXPECT_NE(Script::Output().find("This user's level is above your own:"), std::string::npos);
  EXPECT_NE(Script::Output().find("the record is shown read only."), std::string::npos);
  EXPECT_EQ(Script::Output().find("Enter New PassWord"), std::string::npos);
  EXPECT_EQ(Script::Output().find("Validate User"), std::string::npos);
  EXPECT_EQ(Script::Output().find("Current Record Has Been Modified"), std::string::npos);
  EXPECT_EQ(UserBaseBytes(), before);

  Start(false);  // without the cap: no tag, and the box opens
  Script::ClearOutput();
  Editor(1, {KeyDown, KeyDown, KeyEnter, '\r'});
  EXPECT_NE(Script::Output().find("Enter New PassWord"), std::string::npos);
  EXPECT_EQ(Script::Output().find("ABOVE YOUR LEVEL"), std::string::npos);
}

// A base open for reading only says so first: nothing is stored for anyone.
TEST_F(CallerCapTest, ReadOnlyTagStandsBeforeTheCapsTag) {
  HostSettings s;
  s.callerCap = true;
  s.readOnly = true;
  StartWith({User(0, "Co Sysop", 100), User(1, "Boss", 200)}, s);
  Load(1);
  EXPECT_TRUE(Run([] { DrawRecordPage(); }));
  EXPECT_EQ(At(34, 1, 13), "\xB5 READ ONLY \xC6");
  EXPECT_FALSE(ScreenHas("ABOVE YOUR LEVEL"));
}

TEST_F(CallerCapTest, LevelBoxesStopAtTheCallersLevel) {
  Start();
  struct Case {
    int field;
    uint16_t stored;
    const char* typed;
    uint16_t kept;
  } cases[] = {
      {LevelField, 20, "65535\r", 100},                                   // held at his own
      {LevelField, 20, "99\r", 99},       {ExpLevelField, 300, "", 300},  // the sysop's value survives Enter
      {ExpLevelField, 300, "250\r", 250},                                 // and may be lowered
      {ExpLevelField, 300, "400\r", 300},
  };
  for (const Case& c : cases) {
    Load(3);
    if (c.field == LevelField) EditRecord.Level = c.stored;
    else EditRecord.ExpLevel = c.stored;
    EXPECT_TRUE(EditField(c.field, c.typed[0] ? Emptied + c.typed : "\r"));
    uint16_t kept = c.field == LevelField ? EditRecord.Level : EditRecord.ExpLevel;
    EXPECT_EQ(kept, c.kept) << c.field << " " << c.typed;
  }
  Start(false);
  Load(3);
  EXPECT_TRUE(EditField(LevelField, Emptied + "65535\r"));
  EXPECT_EQ(+EditRecord.Level, 65535);
}

// In the flag panels of access flags and expiration flags-on only the
// caller's own flags switch on; those set already may go off and on again.
TEST_F(CallerCapTest, FlagPanelsSwitchOnOnlyTheCallersFlags) {
  Start();
  struct Case {
    int field;
    const char* keys;
    size_t set;  // the flag set's place in the record
    uint32_t expected;
    bool told;
  } cases[] = {
      {FlagsField, "BE\r", offsetof(UserRecord, AccessFlags), Flags("ABD"), true},  // Member holds A and D
      {FlagsField, "DD\r", offsetof(UserRecord, AccessFlags), Flags("AD"), false},
      {ExpFlagsOnField, "CZ\r", offsetof(UserRecord, ExpFlagsOn), Flags("C"), true},
      {ExpFlagsOffField, "CZ\r", offsetof(UserRecord, ExpFlagsOff), Flags("CZ"),
       false},  // taking away is his to do
  };
  for (const Case& c : cases) {
    Load(3);
    ScreenReset();
    EXPECT_TRUE(EditField(c.field, c.keys));
    EXPECT_EQ(LoadField<uint32_t>(reinterpret_cast<const uint8_t*>(&EditRecord) + c.set), c.expected) << c.keys;
    EXPECT_EQ(ScreenHas("\xB5Not held\xC6"), c.told) << c.keys;
  }
  // Told on the panel's lower frame, which keeps its width.
  Load(3);
  ScreenReset();
  EXPECT_FALSE(EditField(FlagsField, "E"));  // the panel waits on
  EXPECT_EQ(At(15, 10, 36), "\xC8\xB5 Ctrl-F - Flag Help \xC6\xCD\xB5Not held\xC6\xCD\xBC");
}

// The guard asks the record as it stands under its lock.
TEST_F(CallerCapTest, GuardRefusesUsersRaisedMeanwhileAndChangesAboveTheCaller) {
  struct Case {
    const char* what;
    void (*other)(UserRecord&);  // another writer's store
    void (*mine)(UserRecord&);   // the caller's edit
    const char* says;
  } cases[] = {
      {"raised above him meanwhile", [](UserRecord& r) { r.Level = 101; },
       [](UserRecord& r) { SetFieldText(r.City, "Paris"); }, "This user's level is above your own:"},
      {"a level above his", nullptr, [](UserRecord& r) { r.Level = 5000; },
       "A level or flag above your own was given:"},
      {"a flag he has not", nullptr, [](UserRecord& r) { r.AccessFlags |= Flags("Q"); },
       "A level or flag above your own was given:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Start();
    Load(3);
    c.mine(EditRecord);
    RecordModified = true;
    if (c.other) {
      UserRecord r = Stored(3);
      c.other(r);
      std::string bytes = UserBaseBytes();
      bytes.replace(3 * UserRecordSize, UserRecordSize, reinterpret_cast<const char*>(&r), UserRecordSize);
      testutil::WriteFile(Path("USERBASE.DAT"), bytes);
    }
    std::string before = UserBaseBytes();
    ScreenReset();
    Script::Type("S ");
    EXPECT_TRUE(Run([] { GuardRecord(); }));
    EXPECT_TRUE(Script::Idle());
    EXPECT_TRUE(ScreenHas(c.says));
    EXPECT_TRUE(ScreenHas("nothing was saved."));
    EXPECT_EQ(UserBaseBytes(), before);
  }
  // His own change to a user at his level is stored.
  Start();
  Load(2);
  SetFieldText(EditRecord.City, "Paris");
  EditRecord.AccessFlags |= Flags("C");
  SaveOutcome outcome = SaveOutcome::Refused;
  EXPECT_TRUE(Run([&] { outcome = StoreEditRecord().outcome; }));
  EXPECT_EQ(outcome, SaveOutcome::Stored);
  EXPECT_EQ(FieldText(Stored(2).City), "Paris");
}

namespace {

TemplateRecord Template(const std::string& name, uint16_t level, const std::string& flagsOn = "",
                        uint16_t expLevel = 0, const std::string& expFlagsOn = "") {
  TemplateRecord t{};
  SetFieldText(t.Name, name);
  t.Level = level;
  t.ExpLevel = expLevel;
  t.FlagsOn = Flags(flagsOn);
  t.ExpFlagsOn = Flags(expFlagsOn);
  t.LogLevel = 4;
  t.Hidden = t.NoTopStatistics = t.AttentionMusic = t.NoKill = t.IgnoreDownloadHours = 2;
  return t;
}

}  // namespace

// Templates that give more than the caller holds keep their numbers but are
// neither listed nor taken.
TEST_F(CallerCapTest, TemplatesAboveTheCallerAreNotOffered) {
  Start();
  std::vector<TemplateRecord> ts = {Template("Member", 50, "AB"),         Template("Co-sysop", 60000, "ABC"),
                                    Template("Flag E", 50, "E"),          Template("Exp level", 50, "", 500),
                                    Template("Exp flag", 50, "", 0, "Z"), Template("Peer", 100, "ABC")};
  std::string bytes;
  for (const auto& t : ts) bytes.append(reinterpret_cast<const char*>(&t), sizeof t);
  testutil::WriteFile(Path("TEMPLATE.PB"), bytes);
  Load(3);
  UserRecord before = EditRecord;
  Script::Type("2\r");
  EXPECT_TRUE(Run(ValidateCommand));
  EXPECT_TRUE(Script::Idle());
  EXPECT_EQ(Row(3).substr(0, 15), " 1    \xB3  Member");
  EXPECT_EQ(Row(4).substr(0, 13), " 6    \xB3  Peer");
  for (const char* name : {"Co-sysop", "Flag E", "Exp level", "Exp flag"}) EXPECT_FALSE(ScreenHas(name)) << name;
  EXPECT_EQ(std::memcmp(&EditRecord, &before, sizeof before), 0);  // 2 is not offered
  EXPECT_FALSE(RecordModified);

  Script::Type("6\ryn");
  EXPECT_TRUE(Run(ValidateCommand));
  EXPECT_EQ(+EditRecord.Level, 100);

  Start(false);  // without the cap every template is listed
  Load(3);
  Script::Type("\r");
  EXPECT_TRUE(Run(ValidateCommand));
  EXPECT_EQ(Row(4).substr(0, 17), " 2    \xB3  Co-sysop");
}

// The flag descriptions are the whole BBS's: E is refused, Ctrl-F in a
// panel only shows them.
TEST_F(CallerCapTest, FlagDescriptionsAreOnlyShown) {
  Start();
  std::string table(FlagDescriptionsFileSize, '\0');
  table.replace(0, 5, "Alpha");
  testutil::WriteFile(Path("FLAGDESC.PB"), table);
  Script::ClearOutput();
  Editor(3, {'e', 'A'});
  EXPECT_NE(Script::Output().find("The flag descriptions are the whole BBS's:"), std::string::npos);
  EXPECT_EQ(Script::Output().find("Select Flag To Edit"), std::string::npos);

  // Ctrl-F in the access-flag panel: the screen, then any key goes back.
  Load(3);
  ResetSystemState();
  ScreenReset();
  CurrentPage = 1;
  CurrentField = FlagsField;
  Script::Type("\x06");
  EXPECT_FALSE(Run([] { EditCurrentField(); }));  // waits for a key on the screen
  EXPECT_EQ(Row(18).substr(0, 79), " \xC8\xB5 Press A Key To Return\xC6" + std::string(52, '\xCD') + "\xBC");
  EXPECT_TRUE(ScreenHas("A - Alpha"));
  Script::Type("\x06 A\r");  // a key back to the panel, where Member's A goes off
  EXPECT_TRUE(Run([] { EditCurrentField(); }));
  EXPECT_TRUE(Script::Idle());
  EXPECT_EQ(uint32_t{EditRecord.AccessFlags}, Flags("D"));
  EXPECT_EQ(testutil::ReadFile(Path("FLAGDESC.PB")), table);
}

class CallerCapGlobalTest : public CallerCapTest {
 protected:
  void SetUp() override {
    CallerCapTest::SetUp();
    FilterCriteria = FilterCriteriaState{};
    FilterCriteria.SexMode = IgnoreChoice;
    FilterCriteria.LogLevelMode = IgnoreChoice;
  }
  bool Menu(const std::string& keys) {
    Script::ClearOutput();
    Script::Type(keys);
    return Run(RunGlobalChanges) && Script::Idle();
  }
};

// A level above the caller's is refused at its entry, and only his own
// flags switch on; a value he may give goes on to the filter.
TEST_F(CallerCapGlobalTest, ValuesAboveTheCallerAreNotTaken) {
  Start();
  struct Case {
    const char* keys;
    bool filter;
    const char* says;
  } cases[] = {
      {"A101\r\r", false, "No level above your own (100) can be given: nothing was changed."},
      {"T65535\r\r", false, "No level above your own (100) can be given: nothing was changed."},
      {"A100\rQ", true, ""},
      {"ME\r", false, "\xB5Not held\xC6"},  // nothing switched on: aborted
      {"MEB\rQ", true, ""},                 // E refused, B taken
      {"U1Z\r", false, "\xB5Not held\xC6"},
      {"V1Z\rQ", true, ""},  // flags taken away at expiry
      {"NZ\rQ", true, ""},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(Menu(c.keys)) << c.keys;
    EXPECT_EQ(Script::Output().find("Filter Criteria") != std::string::npos, c.filter) << c.keys;
    if (c.says[0]) {
      EXPECT_TRUE(ScreenHas(c.says)) << c.keys;
    }
  }
  EXPECT_TRUE(Menu("MEB\rQ"));
  EXPECT_EQ(GlobalChange.NewFlags, Flags("B"));
}

// The passes leave users above the caller and say so.
TEST_F(CallerCapGlobalTest, PassesLeaveUsersAboveTheCaller) {
  Start();
  GlobalChange = GlobalChangeState{};
  GlobalChange.FieldKey = 'E';  // City
  std::strcpy(GlobalChange.NewText, "Paris");
  Script::Type("\r");
  ASSERT_TRUE(Run(ListAffectedUsers));
  EXPECT_TRUE(ScreenHas("Boss is above your level.  Unable to modify."));
  EXPECT_TRUE(ScreenHas("3 users would be affected!"));

  ScreenReset();
  Script::Type("\r");
  ASSERT_TRUE(Run(ApplyToMatchingUsers));
  EXPECT_TRUE(ScreenHas("Boss is above your level.  Unable to modify."));
  EXPECT_TRUE(ScreenHas("3 users modified!"));
  EXPECT_TRUE(ScreenHas("1 users above your level were left."));
  for (int n : {0, 2, 3}) EXPECT_EQ(FieldText(Stored(n).City), "Paris") << n;
  EXPECT_EQ(FieldText(Stored(1).City), "");

  Start(false);
  ScreenReset();
  Script::Type("\r");
  ASSERT_TRUE(Run(ApplyToMatchingUsers));
  EXPECT_TRUE(ScreenHas("4 users modified!"));
  EXPECT_FALSE(ScreenHas("above your level"));
}
