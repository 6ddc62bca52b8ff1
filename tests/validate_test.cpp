// Validation with a template: the template applied to the record, the
// template list and choice, and the validation message.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "editor/validate.h"
#include "harness.h"
#include "host/services/services.h"

using testutil::Exists;
using testutil::ScreenHas;

namespace {

// Years count from 1900 in one byte: 96 is 1996 and 124 is 2024.
RecordDate Date(int day, int month, int year) { return RecordDate{uint8_t(day), uint8_t(month), uint8_t(year)}; }
bool SameDate(const RecordDate& a, const RecordDate& b) {
  return a.Day == b.Day && a.Month == b.Month && a.Year == b.Year;
}
std::string Show(const RecordDate& d) {
  return std::to_string(d.Day) + "/" + std::to_string(d.Month) + "/" + std::to_string(d.Year);
}

// The pretended date is a global that TestToday reads on each call, so a test can move it after
// the hook is set.
RecordDate Today;
RecordDate TestToday() { return Today; }

// A template that changes nothing it may leave alone.
TemplateRecord Leaving(const std::string& name = "Template") {
  // Zeroed amounts and flag sets add nothing and empty texts are skipped, but the zero Level is
  // still applied. The log level and the five choices need their own "leave" values, 4 and 2,
  // because 0 is a real setting there.
  TemplateRecord t{};
  SetFieldText(t.Name, name);
  t.LogLevel = 4;
  t.Hidden = t.NoTopStatistics = t.AttentionMusic = t.NoKill = t.IgnoreDownloadHours = 2;
  return t;
}

}  // namespace

// Calls ApplyTemplate directly on the global EditRecord, without a host, a user base or scripted
// keys.
class ApplyTemplateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::memset(&EditRecord, 0, sizeof EditRecord);
    ValidationToday = TestToday;
    Today = Date(15, 1, 96);
  }
  // Puts the real clock back, since the hook is global and outlives the test.
  void TearDown() override { ValidationToday = MachineToday; }
};

TEST_F(ApplyTemplateTest, ExpirationCountsDayByDay) {
  // Traced: 15 January plus 30 uses 16 days to reach the 31st, and the other 14 end on 14
  // February. From 20 February 1996, nine days reach the 29th and the tenth is 1 March. The year
  // byte runs on from 99 to 100 instead of wrapping to 0.
  struct Case {
    RecordDate start;
    int days;
    RecordDate today, expected;
  } cases[] = {
      {Date(0, 0, 0), 30, Date(15, 1, 96), Date(14, 2, 96)},   // empty: from today
      {Date(5, 5, 0), 1, Date(15, 1, 96), Date(16, 1, 96)},    // year byte 0 counts as unset
      {Date(20, 2, 96), 10, Date(15, 1, 96), Date(1, 3, 96)},  // 29 days in February 1996
      {Date(20, 2, 97), 10, Date(15, 1, 96), Date(2, 3, 97)},
      {Date(31, 12, 99), 1, Date(15, 1, 96), Date(1, 1, 100)},
      {Date(0, 0, 0), 1, Date(28, 2, 124), Date(29, 2, 124)},  // today in 2024
      {Date(0, 0, 0), 0, Date(15, 1, 96), Date(0, 0, 0)},      // no days: no date set
      {Date(5, 5, 95), 0, Date(15, 1, 96), Date(5, 5, 95)},
      {Date(1, 1, 96), 366, Date(15, 1, 96), Date(1, 1, 97)},
  };
  for (const auto& c : cases) {
    EditRecord.ExpDate = c.start;
    Today = c.today;
    TemplateRecord t = Leaving();
    t.ExpDays = static_cast<uint16_t>(c.days);
    ApplyTemplate(t);
    EXPECT_TRUE(SameDate(EditRecord.ExpDate, c.expected))
        << Show(c.start) << " + " << c.days << " gave " << Show(EditRecord.ExpDate);
  }
}

TEST(MachineTodayTest, IsTheLocalDateCountedFrom1900) {
  time_t now = time(nullptr);
  struct tm t;
  localtime_r(&now, &t);
  RecordDate d = MachineToday();
  EXPECT_EQ(d.Day, t.tm_mday);
  EXPECT_EQ(d.Month, t.tm_mon + 1);
  EXPECT_EQ(d.Year, t.tm_year);
  // Fails if the year were cut to two digits, as in 24 for 2024.
  EXPECT_GE(d.Year, 100);
}

TEST_F(ApplyTemplateTest, LevelsTextsBalancesAndFlags) {
  EditRecord.Level = 5;
  // Adding 10 gives 32770, past the signed 16-bit maximum of 32767, so the stored balance is 32770
  // - 65536 = -32766.
  EditRecord.TbTimeBalance = 32760;
  EditRecord.TbKbBalance = -5;
  // Large enough to show the extension of the 16-bit amount: -1 taken as unsigned 65535 would give
  // 165535 instead of 99999.
  EditRecord.NetmailCredit = 100000;
  EditRecord.AccessFlags = FlagBit(3) | FlagBit(32);  // C and 6
  // Gets overwritten: the expiry flag sets are replaced by the template's, unlike AccessFlags,
  // which are merged.
  EditRecord.ExpFlagsOn = 0x12345678;
  SetFieldText(EditRecord.ForwardTo, "untouched");
  TemplateRecord t = Leaving();
  std::memset(t.Comment, 'c', sizeof t.Comment);  // fills its field without a terminator
  t.Level = 50;
  t.ExpLevel = 20;
  t.TimeBalance = 10;
  t.KbBalance = -3;
  t.NetmailCredit = -1;
  // The on set is applied before the off set. C and 6 become A, B, C and 6, then A and C are taken
  // away, leaving B and 6.
  t.FlagsOn = FlagBit(1) | FlagBit(2);   // A, B
  t.FlagsOff = FlagBit(1) | FlagBit(3);  // A, C: A in both sets ends off
  t.ExpFlagsOn = FlagBit(26);
  t.ExpFlagsOff = 0;
  ApplyTemplate(t);
  // The unary plus hands the macro a promoted temporary instead of a reference to the record's
  // field.
  EXPECT_EQ(+EditRecord.Level, 50);
  EXPECT_EQ(FieldText(EditRecord.Comment), std::string(80, 'c'));
  EXPECT_EQ(FieldText(EditRecord.ForwardTo), "untouched");
  EXPECT_EQ(+EditRecord.ExpLevel, 20);
  EXPECT_EQ(+EditRecord.TbTimeBalance, -32766);  // 16-bit arithmetic
  EXPECT_EQ(+EditRecord.TbKbBalance, -8);
  EXPECT_EQ(+EditRecord.NetmailCredit, 99999u);  // the amount sign-extended
  EXPECT_EQ(+EditRecord.AccessFlags, FlagBit(2) | FlagBit(32));
  EXPECT_EQ(+EditRecord.ExpFlagsOn, FlagBit(26));
  EXPECT_EQ(+EditRecord.ExpFlagsOff, 0u);

  // The remainder keeps the sign of the dividend: 200000 - 3 * 65536 is 3392, so the value is
  // negative and fits in 16 bits.
  t.NetmailCredit = -200000 % 65536;  // -3392
  EditRecord.NetmailCredit = 10;
  ApplyTemplate(t);
  // The credit is unsigned, so going below zero wraps: 10 - 3392 is stored as 4294963914.
  EXPECT_EQ(+EditRecord.NetmailCredit, uint32_t(10 - 3392));
}

TEST_F(ApplyTemplateTest, LogLevelAndUserFlagChoices) {
  // The member pointer ties each template choice to the user flag it controls, so one loop covers
  // the five of them.
  struct Bit {
    uint8_t TemplateRecord::*choice;
    uint32_t bit;
  } bits[] = {{&TemplateRecord::Hidden, UfHidden},
              {&TemplateRecord::NoTopStatistics, UfNoTopStatistics},
              {&TemplateRecord::AttentionMusic, UfAttentionMusic},
              {&TemplateRecord::NoKill, UfNoKill},
              {&TemplateRecord::IgnoreDownloadHours, UfIgnoreDownloadHours}};
  // Bits outside the five choices, set beforehand to show that applying a template keeps them.
  const uint32_t others = 0xFFE00000u | UfAnsi | UfGuest;
  for (const auto& b : bits) {
    for (uint32_t start : {0u, b.bit}) {
      for (uint8_t choice : {0, 1, 2, 255}) {
        EditRecord.UserFlags = start | others;
        TemplateRecord t = Leaving();
        t.*b.choice = choice;
        ApplyTemplate(t);
        // 0 clears the flag and 1 sets it; 2 leaves it as it was, and so does 255, a value with no
        // meaning of its own.
        uint32_t expected = choice == 0 ? 0 : choice == 1 ? b.bit : start;
        EXPECT_EQ(+EditRecord.UserFlags, expected | others) << std::hex << b.bit << " choice " << int(choice);
      }
    }
  }
  EditRecord.LogLevel = 2;
  TemplateRecord t = Leaving();
  ApplyTemplate(t);
  EXPECT_EQ(+EditRecord.LogLevel, 2);  // 4 leaves it
  t.LogLevel = 0;
  ApplyTemplate(t);
  EXPECT_EQ(+EditRecord.LogLevel, 0);
}

TEST(IsPlainDosNameTest, OnlyPlainNamesOfOneToEightCharacters) {
  // Dots are accepted inside a name, but "." and ".." are refused because they name directories.
  // Separators, the colon, blanks, control characters and the double quote are refused too, while
  // shell characters such as ; and ` pass. Whatever uses the name must therefore not hand it to a
  // shell unquoted.
  struct Case {
    std::string name;
    bool plain;
  } cases[] = {
      {"WELCOME", true}, {"A", true},          {"12345678", true}, {"x;`id`", true}, {"new.1", true},
      {"", false},       {"123456789", false}, {".", false},       {"..", false},    {"..\\x", false},
      {"a/b", false},    {"C:X", false},       {"a b", false},     {"a\tb", false},  {std::string("a\nb"), false},
      {"a\x7f", false},  {"/", false},         {"a\"b", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsPlainDosName(c.name), c.plain) << c.name;
}

// Runs the whole command on a test host: keys are scripted, and the tests look at the screen,
// EditRecord and the message area files.
class ValidateTest : public HostFixture {
 protected:
  void SetUp() override {
    // The host fixture is set up first and torn down last, so the date hook is changed only while
    // it stands.
    HostFixture::SetUp();
    ValidationToday = TestToday;
    Today = Date(15, 1, 96);
  }
  void TearDown() override {
    ValidationToday = MachineToday;
    HostFixture::TearDown();
  }
  // Sysop One (the caller, with this screen length) and Jane Doe, shown in the editor.
  void StartUsers(uint16_t screenLength = 24, HostSettings settings = {}) {
    UserRecord sysop = testutil::MakeUser(0, "Sysop One");
    sysop.ScreenLength = screenLength;
    UserRecord jane = testutil::MakeUser(1, "Jane Doe");
    jane.Level = 5;
    StartWith({sysop, jane}, settings);
    std::filesystem::create_directories(HostMsgFilePath());
    // Stands in for the editor having opened Jane's record: EditRecord, CurrentRecord and
    // RecordModified have to agree before the command runs.
    HostReadUser(EditRecord, 1);
    CurrentRecord = 1;
    RecordModified = false;
    // Taken after the read, so Unchanged compares against the bytes as loaded.
    before = EditRecord;
  }
  void WriteTemplates(const std::vector<TemplateRecord>& templates) {
    std::string bytes;
    // The file is the raw records back to back, with no header or count; the number of templates
    // follows from its size.
    for (const auto& t : templates) bytes.append(reinterpret_cast<const char*>(&t), sizeof t);
    testutil::WriteFile(Path("TEMPLATE.PB"), bytes);
  }
  // Templates "Template 1" to "Template n", template i setting level 1000 + i.
  void WriteNumbered(int n) {
    std::vector<TemplateRecord> ts;
    for (int i = 1; i <= n; ++i) {
      TemplateRecord t = Leaving("Template " + std::to_string(i));
      // Makes the applied template recognizable: level 1002 can come only from the second one.
      t.Level = static_cast<uint16_t>(1000 + i);
      ts.push_back(t);
    }
    WriteTemplates(ts);
  }
  bool Validate(const std::string& keys) {
    // Clears what earlier runs printed, so screen checks after a second Validate in one test see
    // that run alone. The result is false when the run ended early because the caller left.
    Script::ClearOutput();
    Script::Type(keys);
    return Run(ValidateCommand);
  }
  // Compares the whole record, including bytes behind text terminators that a field comparison
  // would miss.
  bool Unchanged() const { return std::memcmp(&EditRecord, &before, sizeof before) == 0; }
  std::string Posted(int area) const { return testutil::ReadFile(HostMsgAreaFile(area)); }

  UserRecord before;
};

TEST_F(ValidateTest, ListsTheTemplatesAndAppliesTheChosenOne) {
  StartUsers();
  WriteNumbered(3);
  std::string stored = UserBaseBytes();
  // The keys choose template 2, confirm it with y, and decline the message with n.
  ASSERT_TRUE(Validate("2\ryn"));
  // The title is centred on 80 columns: (80 - 13) / 2 rounds down to 33 blanks.
  EXPECT_EQ(Row(1).substr(0, 46), std::string(33, ' ') + "Validate User");
  EXPECT_EQ(Row(2).substr(0, 79), std::string(6, '\xC4') + '\xC2' + std::string(72, '\xC4'));
  EXPECT_EQ(Row(3).substr(0, 20), " 1    \xB3  Template 1 ");
  EXPECT_EQ(Row(5).substr(0, 20), " 3    \xB3  Template 3 ");
  EXPECT_TRUE(ScreenHas("Select template to validate user with (Press ENTER to abort) > "));
  EXPECT_TRUE(ScreenHas("Validate user with template #2.  Are you sure? "));
  EXPECT_TRUE(ScreenHas("Would you like to post a validation message to this user? "));
  EXPECT_EQ(+EditRecord.Level, 1002);
  EXPECT_TRUE(RecordModified);
  EXPECT_TRUE(testutil::SameUserBase(UserBaseBytes(), stored)) << "stored only later, through the guard";
}

TEST_F(ValidateTest, ChoicesOutsideTheListChangeNothing) {
  StartUsers();
  WriteNumbered(3);
  // The cases share one session without a reset, because each must leave the record as it found
  // it.
  for (const char* keys : {"\r", "4\r", "65537\r", "2\rn"}) {  // preset 0, one above, wraps to 1 in 16 bits, no
    ASSERT_TRUE(Validate(keys)) << keys;
    EXPECT_TRUE(Unchanged()) << keys;
    EXPECT_FALSE(RecordModified) << keys;
    // Keys left over would mean that a prompt was skipped, such as the confirmation that takes the
    // n.
    EXPECT_TRUE(Script::Idle()) << keys;
  }
}

TEST_F(ValidateTest, AMissingTemplateFileGivesAnEmptyList) {
  StartUsers();
  // With no templates even 1 is out of range; the prompt still appears and takes the answer.
  ASSERT_TRUE(Validate("1\r"));
  EXPECT_TRUE(Unchanged());
  EXPECT_FALSE(RecordModified);
  EXPECT_TRUE(ScreenHas("Select template"));
}

TEST_F(ValidateTest, StoppingTheListingLimitsTheChoice) {
  StartUsers(6);  // the listing pauses after five counted lines
  WriteNumbered(6);
  // The header uses two of the five lines, so three templates are shown before the n stops the
  // listing. Number 4 is then refused although the file holds it, and 3 is still accepted below.
  ASSERT_TRUE(Validate("n4\r"));
  EXPECT_TRUE(ScreenHas("Template 3"));
  EXPECT_FALSE(ScreenHas("Template 4"));
  EXPECT_TRUE(Unchanged());
  ASSERT_TRUE(Validate("n3\ryn"));
  EXPECT_EQ(+EditRecord.Level, 1003);
}

TEST_F(ValidateTest, ARunEndedAtTheMorePromptLeavesTheTemplatesFree) {
  StartUsers(6);
  WriteNumbered(6);
  EXPECT_FALSE(Validate(""));  // the caller leaves while the listing waits
  EXPECT_TRUE(ScreenHas("More"));
  // Another node may write the file at once: no descriptor of ours still holds its lock.
  int fd = open(Path("TEMPLATE.PB").c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  // An F_OFD lock belongs to the open file description, so it conflicts with a lock held through
  // another open in this same process. An ordinary fcntl lock would not notice one left behind
  // here. The zeroed start and length cover the whole file.
  EXPECT_EQ(fcntl(fd, F_OFD_SETLK, &fl), 0) << std::strerror(errno);
  close(fd);
}

TEST_F(ValidateTest, AShortPieceAtTheEndIsNoTemplate) {
  StartUsers();
  TemplateRecord whole = Leaving("Whole");
  whole.Level = 77;
  whole.FlagsOn = 0xFFFFFFFFu;
  TemplateRecord piece = Leaving("Piece");
  std::string bytes(reinterpret_cast<const char*>(&whole), sizeof whole);
  // Only the first 100 bytes of the second record are written, so the count has to come from whole
  // records. The name "Piece" would be readable in them, and choosing 2 must still be out of
  // range.
  bytes.append(reinterpret_cast<const char*>(&piece), 100);
  testutil::WriteFile(Path("TEMPLATE.PB"), bytes);
  ASSERT_TRUE(Validate("2\r"));
  EXPECT_TRUE(ScreenHas("Whole"));
  EXPECT_FALSE(ScreenHas("Piece"));
  EXPECT_TRUE(Unchanged());
  EXPECT_FALSE(RecordModified);
  EXPECT_TRUE(Script::Idle());
}

TEST_F(ValidateTest, TemplatesPast230AreReached) {
  // The caller's record says 200 lines, the terminal has 25: the listing
  // pauses after 22 templates (the header counts 2) and then every 24.
  StartUsers(200);
  WriteNumbered(240);
  // Pauses come after templates 22, 46 and so on up to 22 + 9 * 24 = 238, which makes ten More
  // prompts to answer with y.
  const std::string more(10, 'y');
  ASSERT_TRUE(Validate(more + "235\ryn"));
  EXPECT_EQ(+EditRecord.Level, 1235);
  ASSERT_TRUE(Validate(more + "240\ryn"));
  EXPECT_EQ(+EditRecord.Level, 1240);
}

TEST_F(ValidateTest, MessageFileIsCopiedAndPosted) {
  StartUsers();
  TemplateRecord t = Leaving("With a message");
  SetFieldText(t.MsgFile, "WELCOME1");
  WriteTemplates({t});
  testutil::WriteFile(HostMsgFilePath() + "WELCOME1.VMG", "Welcome to the board!\r\n");
  // After the two y answers come the area number and the subject. No text is typed, since the
  // message file supplies it.
  ASSERT_TRUE(Validate("1\ryy5\rYou are validated\r"));
  std::string mbox = Posted(5);
  EXPECT_NE(mbox.find("From: \"Sysop One\""), std::string::npos) << mbox;
  EXPECT_NE(mbox.find("To: \"Jane Doe\""), std::string::npos);
  EXPECT_NE(mbox.find("Subject: You are validated\n"), std::string::npos);
  // The CR LF of the message file arrives in the area file as a plain LF.
  EXPECT_NE(mbox.find("\n\nWelcome to the board!\n"), std::string::npos);
  EXPECT_FALSE(Exists(MsgTmpPath + "MSGTMP"));
}

TEST_F(ValidateTest, MessageFileIsCopiedFromADirectoryWithABlankInItsName) {
  // Both the source and the temporary directory get a blank, so a path split at blanks on either
  // side of the copy would fail the test.
  HostSettings settings;
  settings.msgPath = Path("msg files") + "/";
  settings.tmpPath = Path("tmp dir") + "/";
  std::filesystem::create_directories(settings.msgPath);
  std::filesystem::create_directories(settings.tmpPath);
  StartUsers(24, settings);
  TemplateRecord t = Leaving("With a message");
  SetFieldText(t.MsgFile, "WELCOME1");
  WriteTemplates({t});
  testutil::WriteFile(settings.msgPath + "WELCOME1.VMG", "Welcome from a long path!\r\n");
  ASSERT_TRUE(Validate("1\ryy5\rValidated\r"));
  EXPECT_NE(Posted(5).find("\n\nWelcome from a long path!\n"), std::string::npos) << ScreenDump();
  EXPECT_FALSE(Exists(MsgTmpPath + "MSGTMP"));
}

TEST_F(ValidateTest, WithoutAMessageFileTheCallerWritesTheText) {
  StartUsers();
  WriteTemplates({Leaving("No file")});
  // Without a file the text is typed after the subject, and /s on a line of its own saves it.
  ASSERT_TRUE(Validate("1\ryy1\rHello\rDear Jane\r/s\r"));
  EXPECT_TRUE(ScreenHas("/s")) << ScreenDump();
  std::string mbox = Posted(1);
  EXPECT_NE(mbox.find("Subject: Hello\n"), std::string::npos) << mbox;
  EXPECT_NE(mbox.find("\n\nDear Jane\n"), std::string::npos);
}

TEST_F(ValidateTest, MessageAreaIsTakenAsTyped) {
  StartUsers();
  WriteTemplates({Leaving("No file")});
  ASSERT_TRUE(Validate("1\ryy40000\rHi\rtext\r/s\r"));  // past 32767, still an area
  EXPECT_NE(Posted(40000).find("\n\ntext\n"), std::string::npos);
  // In 16 bits these would wrap to areas 0, 1 and 34463, posting to a place the caller did not
  // name.
  for (const char* area : {"65536", "65537", "99999"}) {  // past the last area: no post, and said so
    ASSERT_TRUE(Validate("1\ryy" + std::string(area) + "\rHi\rtext\r/s\r\r")) << area;
    EXPECT_TRUE(ScreenHas("There is no message area " + std::string(area))) << area;
    EXPECT_TRUE(Script::Idle()) << area;
  }
  // Together these rule out a wrap of 65537 to 1 and a clamp to the largest signed or unsigned
  // 16-bit number.
  EXPECT_FALSE(Exists(HostMsgAreaFile(1)));
  EXPECT_FALSE(Exists(HostMsgAreaFile(32767)));
  EXPECT_FALSE(Exists(HostMsgAreaFile(65535)));
}

TEST_F(ValidateTest, UnsafeMessageFileNamesCopyAndPostNothing) {
  // The last one fills the field without a terminator: nine characters.
  for (std::string name : {"..\\x", "a/b", "C:X", "..", "a b", "WELCOME1X"}) {
    StartUsers();
    TemplateRecord t = Leaving("Bad");
    // Copied raw because the nine-character name leaves no room for a terminator; the shorter
    // names end at the zeros that Leaving put there.
    std::memcpy(t.MsgFile, name.data(), name.size());
    WriteTemplates({t});
    std::filesystem::create_directories(HostMsgFilePath() + "a");
    // The files really exist under these names, so an absent message can only come from refusing
    // the name. WELCOME1.VMG would catch a nine-character name being cut to eight.
    testutil::WriteFile(HostMsgFilePath() + "a/b.VMG", "must not be copied");
    testutil::WriteFile(HostMsgFilePath() + "..\\x.VMG", "must not be copied");
    testutil::WriteFile(HostMsgFilePath() + "WELCOME1.VMG", "must not be copied");
    ASSERT_TRUE(Validate("1\ryy1\rHi\r\r")) << name;
    EXPECT_TRUE(ScreenHas("not a plain file name")) << name;
    EXPECT_FALSE(Exists(MsgTmpPath + "MSGTMP")) << name;
    EXPECT_FALSE(Exists(HostMsgBase)) << name;
    // Jane starts at level 5 and Leaving has level 0, so the refused message file does not undo
    // the validation.
    EXPECT_EQ(+EditRecord.Level, 0) << "the template itself was applied";
    EXPECT_TRUE(RecordModified);
    EXPECT_TRUE(Script::Idle());
  }
}

TEST_F(ValidateTest, NoTemplateTextCanStartACommand) {
  StartUsers();
  TemplateRecord t = Leaving("x; touch EVIL");
  SetFieldText(t.Comment, "$(touch EVIL)");
  // Passes IsPlainDosName, so it reaches the copy, where it has to be taken as a literal file
  // name.
  SetFieldText(t.MsgFile, "x;`id`");
  WriteTemplates({t});
  testutil::WriteFile(HostMsgFilePath() + "x;`id`.VMG", "copied as named\n");
  ASSERT_TRUE(Validate("1\ryy2\r$(touch EVIL); touch EVIL\r"));
  // A command run by a shell could leave its file in the test's directory or in the working
  // directory, so both are looked at.
  EXPECT_FALSE(Exists(Path("EVIL")));
  EXPECT_FALSE(Exists("EVIL"));
  EXPECT_NE(Posted(2).find("\n\ncopied as named\n"), std::string::npos);
}

TEST_F(ValidateTest, AMissingMessageFilePostsNothing) {
  StartUsers();
  TemplateRecord t = Leaving("Gone");
  SetFieldText(t.MsgFile, "GONE");
  WriteTemplates({t});
  // A leftover temporary text would be posted if the failed copy went unnoticed.
  testutil::WriteFile(MsgTmpPath + "MSGTMP", "a text left from before");
  ASSERT_TRUE(Validate("1\ryy1\rHi\r\r"));
  EXPECT_FALSE(Exists(HostMsgAreaFile(1)));
  EXPECT_TRUE(ScreenHas("nothing was posted")) << ScreenDump();
}

TEST_F(ValidateTest, InTheEditorLeavingAValidatedRecordAsksSaveOrCancel) {
  HostSettings s;
  s.start = 1;
  StartWith({testutil::MakeUser(0, "Sysop One"), testutil::MakeUser(1, "Jane Doe")}, s);
  WriteNumbered(2);
  Script::Type("v2\ryn");
  // From Jane at index 1, the last of two records, Right goes round to record 0. Leaving a
  // modified record brings up the question that S answers with save.
  Script::Key(0x4D00);  // Right: the next record
  Script::Type("S");
  // The script runs out of keys while the editor is still open, so the run ends early and reports
  // false.
  EXPECT_FALSE(Run([] { RunEditor(); }));
  EXPECT_TRUE(Script::Idle());
  EXPECT_NE(Script::Output().find("Current Record Has Been Modified"), std::string::npos);
  EXPECT_EQ(+Stored(1).Level, 1002);
  EXPECT_EQ(CurrentRecord, 0);
}

TEST_F(ValidateTest, AFailedCopyNeverPostsAnOlderText) {
  // The template names a message file that is not there; the text of an
  // earlier post must not go out in its place.
  StartUsers();
  TemplateRecord t = Leaving("Hello");
  SetFieldText(t.MsgFile, "HELLO");
  WriteTemplates({t});
  testutil::WriteFile(MsgTmpPath + "MSGTMP", "a text left from before");
  Validate("1\ryy1\rHi\r\r\r");
  EXPECT_FALSE(Exists(HostMsgAreaFile(1))) << Posted(1);
  // The older text must also be gone from the temporary directory, so that a later post cannot
  // pick it up.
  EXPECT_FALSE(Exists(MsgTmpPath + "MSGTMP"));
}
