// The command line's commands, run as the built program on a user base that
// another program wrote (tests/cli_fixture.py), with users on line.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "cli/output.h"
#include "formats/template.h"
#include "global/global.h"
#include "harness.h"
#include "host/store/files.h"
#include "host/store/journal.h"
#include "host/store/mbox.h"
#include "line.h"
#include "program.h"
#include "record/fields.h"

namespace {

using testutil::Ran;

std::string Script(const char* name) { return (std::filesystem::path(__FILE__).parent_path() / name).string(); }

class CliTest : public HostFixture {
 protected:
  void SetUp() override {
    HostFixture::SetUp();
    if (!testutil::ProgramPath()) GTEST_SKIP() << "TORVEX_BIN is not set";
    std::string command = "python3 '" + Script("cli_fixture.py") + "' '" + dir + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    original = UserBaseBytes();
  }

  // The program with --system DIR and these arguments, stdin from a file.
  Ran Torvex(const std::vector<std::string>& args, const std::string& input = "", bool system = true) {
    testutil::Launch how;
    how.args = wrapper;
    how.inFile = Path("stdin"), how.outFile = Path("stdout"), how.errFile = Path("stderr");
    testutil::WriteFile(how.inFile, input);
    how.args.push_back(testutil::ProgramPath());
    if (system) how.args.insert(how.args.end(), {"--system", dir});
    how.args.insert(how.args.end(), args.begin(), args.end());
    return testutil::RunChild(how);
  }

  std::string Record(const std::string& bytes, int n) const {
    return bytes.substr(size_t(n) * UserRecordSize, UserRecordSize);
  }

  // Stores raw bytes as a text field of record n (from 0), as another program might.
  void StoreText(int n, const char* field, const std::string& bytes) {
    const RecordField* f = FindRecordField(field);
    ASSERT_TRUE(f && bytes.size() <= f->size) << field;
    std::string base = UserBaseBytes(), padded = bytes;
    padded.resize(f->size, '\0');
    base.replace(size_t(n) * UserRecordSize + f->offset, f->size, padded);
    testutil::WriteFile(Path("USERBASE.DAT"), base);
  }

  std::vector<std::string> wrapper;  // a program that runs torvex, such as prlimit
  std::string original;
};

// Text that does nothing to a terminal: no control character but line ends
// (C0, DEL, C1 as UTF-8) and no byte outside UTF-8.
bool ActsOnNoTerminal(const std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    auto b = static_cast<unsigned char>(text[i]);
    auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
    if ((b < 0x20 && b != '\n' && b != '\r') || b == 0x7F || (b == 0xC2 && next >= 0x80 && next <= 0x9F) ||
        b == 0xFF)
      return false;
  }
  return true;
}

// A run of the program on a fresh pseudo-terminal (standard input, output
// and error), its controlling terminal, so that Ctrl-C is a SIGINT.
struct PtyRun {
  pid_t pid = -1;
  int master = -1, slave = -1;
  termios before{};
  std::string shown;

  void Start(const std::vector<std::string>& args) {
    ASSERT_TRUE(testutil::OpenPty(master, slave, 0, 0));
    ASSERT_EQ(tcgetattr(slave, &before), 0);
    testutil::Launch how;
    how.args = {testutil::ProgramPath()};
    how.args.insert(how.args.end(), args.begin(), args.end());
    how.in = how.out = how.err = slave;
    how.controllingTerminal = true;
    pid = testutil::StartChild(how);
    ASSERT_GT(pid, 0);
  }
  bool WaitFor(const std::string& text) {
    for (int i = 0; i < 100 && shown.find(text) == std::string::npos; ++i) shown += testutil::Drain(master, 100);
    return shown.find(text) != std::string::npos;
  }
  void Send(const std::string& bytes) {
    ASSERT_EQ(write(master, bytes.data(), bytes.size()), ssize_t(bytes.size()));
  }
  // The wait status once the program ended (bounded), all it showed read.
  int End() {
    int status = -1;
    for (int i = 0; i < 200 && pid > 0; ++i) {
      shown += testutil::Drain(master, 50);
      if (waitpid(pid, &status, WNOHANG) == pid) pid = -1;
    }
    shown += testutil::Drain(master, 0);
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      ADD_FAILURE() << "the program did not end; it showed:\n" << shown;
    }
    return status;
  }
  termios Now() const {
    termios t{};
    tcgetattr(slave, &t);
    return t;
  }
  ~PtyRun() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (master >= 0) close(master);
    if (slave >= 0) close(slave);
  }
};

TEST_F(CliTest, ExportIsReadRightByPythonsCsvAndJson) {
  Ran csv = Torvex({"export", "--format", "csv"});
  Ran jsonl = Torvex({"export", "--format", "jsonl"});
  ASSERT_EQ(csv.status, 0) << csv.err;
  ASSERT_EQ(jsonl.status, 0) << jsonl.err;
  testutil::WriteFile(Path("users.csv"), csv.out);
  testutil::WriteFile(Path("users.jsonl"), jsonl.out);
  std::string command = "python3 '" + Script("cli_export_check.py") + "' '" + Path("USERBASE.DAT") + "' '" +
                        Path("users.csv") + "' '" + Path("users.jsonl") + "' > '" + Path("check") + "'";
  EXPECT_EQ(std::system(command.c_str()), 0) << testutil::ReadFile(Path("check"));
  EXPECT_EQ(testutil::ReadFile(Path("check")), "ok\n");
  // The password never goes out, in any format.
  for (const Ran& r : {csv, jsonl, Torvex({"show", "2", "--format", "table"})})
    EXPECT_EQ(r.out.find("SECRET"), std::string::npos);
}

TEST_F(CliTest, ExportAndImportBackChangeNoByte) {
  for (const char* format : {"csv", "jsonl"}) {
    Ran e = Torvex({"export", "--format", format});
    ASSERT_EQ(e.status, 0) << e.err;
    testutil::WriteFile(Path("users"), e.out);
    Ran preview = Torvex({"import", Path("users")});
    EXPECT_EQ(preview.status, 0) << preview.err;
    EXPECT_NE(preview.out.find("0 records would change, 0 would be added"), std::string::npos) << preview.out;
    Ran i = Torvex({"import", "--yes", Path("users")});
    EXPECT_EQ(i.status, 0) << i.err;
    EXPECT_TRUE(testutil::SameUserBase(UserBaseBytes(), original)) << format;
  }
  // A changed value is written onto the record; the bytes no field names stay.
  Ran e = Torvex({"export", "--format", "csv", "--record", "3"});
  std::string changed = e.out;
  size_t at = changed.find("Z\xC3\xBCrich");
  ASSERT_NE(at, std::string::npos) << changed;
  changed.replace(at, 7, "Gen\xC3\xA8ve");
  testutil::WriteFile(Path("one.csv"), changed);
  EXPECT_EQ(Torvex({"import", Path("one.csv")}).status, 3);  // a preview: refused without --yes
  EXPECT_TRUE(testutil::SameUserBase(UserBaseBytes(), original));
  Ran i = Torvex({"import", "--yes", Path("one.csv")});
  EXPECT_EQ(i.status, 0) << i.err;
  std::string now = UserBaseBytes(), want = original;
  std::memcpy(want.data() + 2 * UserRecordSize + 0x96, "Gen\x8Ave\0", 7);
  EXPECT_EQ(now, want);
}

TEST_F(CliTest, ABadFileIsRefusedWholeWithEveryBadValueNamed) {
  std::string file = "record,name,level,last_date,access_flags,city\r\n"
                     "1,Martin Ashcroft,65536,2024-01-01,ABC,Town\r\n"  // line 2: level
                     "2,Karen Whitfield,10,2024-02-30,AB?,Town\r\n"     // line 3: date, flags
                     "3,J\xE2\x82\xAC,10,,,Town\r\n"                    // line 4: no euro in CP437
                     "99,Nobody,10,,,Town\r\n"                          // line 5: no record 99
                     ",New User,10,,," +
                     std::string(27, 'c') + "\r\n";  // line 6: city too long
  testutil::WriteFile(Path("bad.csv"), file);
  Ran r = Torvex({"import", "--yes", Path("bad.csv")});
  EXPECT_EQ(r.status, 1);
  // clang-format off
  for (const char* says : {"line 2, column level:", "line 3, column last_date:", "line 3, column access_flags:",
                           "line 4, column name: the character U+20AC is not in CP437", "line 5, column record:",
                           "line 6, column city:", "nothing was written"})
    EXPECT_NE(r.err.find(says), std::string::npos) << says << "\n" << r.err;
  // clang-format on
  EXPECT_TRUE(testutil::SameUserBase(UserBaseBytes(), original));
  // The password is never taken from a file; set refuses it too.
  testutil::WriteFile(Path("pw.jsonl"), "{\"record\": 2, \"password\": \"x\"}\n");
  Ran pw = Torvex({"import", "--yes", Path("pw.jsonl")});
  EXPECT_EQ(pw.status, 1);
  EXPECT_NE(pw.err.find("line 1, column password: the password is never imported"), std::string::npos) << pw.err;
  EXPECT_EQ(Torvex({"set", "2", "password=x"}).status, 1);
  EXPECT_TRUE(testutil::SameUserBase(UserBaseBytes(), original));
}

TEST_F(CliTest, AChangeIsPreviewedAppliedAndUndone) {
  // Levels of 20 or less: records 3, 4, 6, 7, 8, 10 and 12; record 1 is on line but level 65535.
  std::vector<std::string> change = {"change", "--level-max", "20", "level", "set", "25"};
  Ran preview = Torvex(change);
  EXPECT_EQ(preview.status, 3);
  EXPECT_NE(preview.out.find("record 4 (Dwayne Porter): level 20 -> 25"), std::string::npos) << preview.out;
  EXPECT_NE(preview.out.find("7 users would be changed"), std::string::npos) << preview.out;
  EXPECT_TRUE(testutil::SameUserBase(UserBaseBytes(), original));
  Ran applied = Torvex([&] {
    auto a = change;
    a.push_back("--yes");
    return a;
  }());
  EXPECT_EQ(applied.status, 0) << applied.err;
  std::string after = UserBaseBytes();
  for (int n = 0; n < 12; ++n) {
    UserRecord was, now;
    std::memcpy(&was, original.data() + n * UserRecordSize, UserRecordSize);
    std::memcpy(&now, after.data() + n * UserRecordSize, UserRecordSize);
    bool matched = was.Level <= 20;
    EXPECT_EQ(now.Level, matched ? 25 : was.Level) << n;
    // Only the level (and a stale record number of a record written) changed.
    now.Level = was.Level;
    if (matched) now.RecordNo = was.RecordNo;
    EXPECT_EQ(std::memcmp(&now, &was, UserRecordSize), 0) << n;
  }
  std::vector<uint32_t> ids = JournalIds(dir + "/");
  ASSERT_EQ(ids.size(), 1u);
  Ran undo = Torvex({"undo", std::to_string(ids[0])});
  EXPECT_EQ(undo.status, 0) << undo.err;
  EXPECT_TRUE(testutil::SameUserBase(UserBaseBytes(), original));
}

TEST_F(CliTest, AUserOnLineIsSkippedAndReported) {
  // Richard Hollis (record 5) is on line as RICHARD HOLLIS; Dwayne Porter is not.
  Ran r = Torvex({"change", "--record", "4", "--record", "richard hollis", "comment", "set", "hello", "--yes"});
  EXPECT_EQ(r.status, 5) << r.err;
  EXPECT_NE(r.err.find("record 5 (Richard Hollis) is on line: skipped"), std::string::npos) << r.err;
  std::string now = UserBaseBytes();
  EXPECT_TRUE(testutil::SameUserBase(Record(now, 4), Record(original, 4)));
  EXPECT_TRUE(Record(now, 3) != Record(original, 3));
  // One user, on line: nothing done is a refusal.
  EXPECT_EQ(Torvex({"set", "5", "level=1"}).status, 3);
  EXPECT_EQ(Torvex({"password", "5"}, "newpass\n").status, 3);
  EXPECT_TRUE(testutil::SameUserBase(Record(UserBaseBytes(), 4), Record(original, 4)));
  // purge renumbers records: never while anyone is on line.
  EXPECT_EQ(Torvex({"purge", "--yes"}).status, 3);
  EXPECT_TRUE(testutil::SameUserBase(UserBaseBytes(), now));
}

// The filter of the command line and the editor's "L" list are the same test.
TEST_F(CliTest, TheFilterMeetsTheUsersOfTheEditorsList) {
  struct Case {
    std::vector<std::string> args;
    std::function<void(FilterCriteriaState&)> set;
  };
  // clang-format off
  const Case cases[] = {
      {{"--level-max", "20"}, [](auto& f) { f.LevelMode = LevelModes::AtMost; f.LevelLow = 20; }},
      {{"--level-between", "20-50"}, [](auto& f) { f.LevelMode = LevelModes::Between; f.LevelLow = 20; f.LevelHigh = 50; }},
      {{"--country", "canada", "--sex", "male"}, [](auto& f) { std::strcpy(f.CountryText, "CANADA"); f.SexMode = 1; }},
      {{"--state", "Texas", "--language", "english"}, [](auto& f) { std::strcpy(f.StateText, "Texas"); std::strcpy(f.LanguageText, "ENGLISH"); }},
      {{"--access-on", "A6", "--log-level", "normal"}, [](auto& f) { f.AccessOn = FlagBit(1) | FlagBit(32); f.LogLevelMode = 1; }},
      {{"--user-off", "deleted", "--access-off", "X"}, [](auto& f) { f.UserOff = UfDeleted; f.AccessOff = FlagBit(24); }},
      {{"--exp-date", "2026-12-22"}, [](auto& f) { f.ExpDateMode = ExpDateModes::EqualTo; f.ExpDateRef = {22, 12, 126}; }},
      {{"--no-exp-date"}, [](auto& f) { f.ExpDateMode = ExpDateModes::EqualTo; f.ExpDateRef = {0, 0, 0}; }},
      {{"--city", "Town 5"}, [](auto& f) { std::strcpy(f.CityText, "town 5"); }},
  };
  // clang-format on
  std::vector<UserRecord> users(12);
  std::memcpy(users.data(), original.data(), original.size());
  for (const Case& c : cases) {
    std::string label;
    for (const auto& a : c.args) label += a + " ";
    // The editor's list, from the scripted host's screen.
    StartWith(users);
    GlobalChange = GlobalChangeState{};  // no change pending: every user listed as affected
    FilterCriteria = FilterCriteriaState{};
    FilterCriteria.SexMode = IgnoreChoice;
    FilterCriteria.LogLevelMode = IgnoreChoice;
    c.set(FilterCriteria);
    ScreenReset();
    Script::Type("\r");
    ASSERT_TRUE(Run(ListAffectedUsers));
    std::vector<std::string> editor;
    for (int row = 4; row <= 25; ++row) {
      std::string line = Row(row);
      if (line.find("users would be affected") != std::string::npos) break;
      editor.push_back(line.substr(0, line.find_last_not_of(' ', 34) + 1));
    }
    // The command line's, named the same way (the first 35 characters, CP437 as stored).
    std::vector<std::string> args = {"list", "--fields", "record", "--format", "csv"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Ran r = Torvex(args);
    EXPECT_EQ(r.status, editor.empty() ? 2 : 0) << label << r.err;
    std::vector<std::string> cli;
    for (size_t at = r.out.find('\n') + 1; at < r.out.size(); at = r.out.find('\n', at) + 1) {
      int n = std::stoi(r.out.substr(at)) - 1;
      cli.push_back(FieldText(users[size_t(n)].Name).substr(0, 35));
    }
    EXPECT_EQ(cli, editor) << label;
    EXPECT_FALSE(editor.empty() && c.args[0] != "--city") << label;
  }
}

TEST_F(CliTest, APasswordIsNeverTakenFromTheCommandLine) {
  Ran refused = Torvex({"password", "2", "hunter2"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("never given here"), std::string::npos) << refused.err;
  EXPECT_TRUE(testutil::SameUserBase(UserBaseBytes(), original));
  Ran set = Torvex({"password", "Karen Whitfield"}, "hunter2\n");
  EXPECT_EQ(set.status, 0) << set.err;
  UserRecord r;
  std::string now = UserBaseBytes();
  std::memcpy(&r, now.data() + UserRecordSize, UserRecordSize);
  EXPECT_EQ(FieldText(r.Password), "hunter2");
  EXPECT_EQ(Torvex({"export", "--format", "jsonl"}).out.find("hunter2"), std::string::npos);
  EXPECT_EQ(Torvex({"password", "3"}, std::string(17, 'p') + "\n").status, 1);  // too long for the field
}

TEST_F(CliTest, EveryExitStatusOfTheTable) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string says;  // on stderr
    bool system = true;
  };
  // clang-format off
  const Case cases[] = {
      {{"list"}, 0, ""},
      {{"help", "fields"}, 0, "", false},
      {{"list", "--bogus"}, 1, "unknown option '--bogus'"},
      {{"list", "--level-max", "x"}, 1, "--level-max takes a number"},
      {{"show", "13"}, 1, "record 13 is outside the user base (records 1 to 12)"},
      {{"show", "0"}, 1, "record 0 is outside"},
      {{"export", "--format", "table"}, 1, "export takes --format csv"},
      {{"change", "level", "add", "5"}, 1, "level takes set, not 'add'"},
      {{"nosuch"}, 1, "unexpected argument 'nosuch'"},
      {{"list"}, 1, "list needs --system DIR", false},
      {{"find", "nobody-has-this"}, 2, ""},
      {{"show", "Nobody Here"}, 2, "no user is named 'Nobody Here'"},
      {{"list", "--level", "12345"}, 2, ""},
      {{"delete", "--record", "4"}, 3, ""},
      {{"change", "comment", "set", "x", "--yes"}, 3, "the filter meets every user (12)"},
      {{"change", "--level-max", "20", "comment", "set", "x", "--max", "3", "--yes"}, 3, "more than --max 3"},
      {{"list", "--system", "x"}, 1, "unknown option '--system'"},
      {{"--system", "/nonexistent/dir", "list"}, 4, "system directory not found", false},
      {{"check"}, 5, ""},
      {{"change", "--state", "ontario", "level", "set", "7", "--max", "12", "--yes"}, 5, "is on line: skipped"},
  };
  // clang-format on
  for (const Case& c : cases) {
    std::string label;
    for (const auto& a : c.args) label += a + " ";
    Ran r = Torvex(c.args, "", c.system);
    EXPECT_EQ(r.status, c.status) << label << "\n" << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << label << "\n" << r.err;
  }
  // A user base that is no whole number of records is a file error.
  testutil::WriteFile(Path("USERBASE.DAT"), original + "xyz");
  Ran ragged = Torvex({"list"});
  EXPECT_EQ(ragged.status, 4);
  EXPECT_NE(ragged.err.find("not a multiple of 1331"), std::string::npos) << ragged.err;
  Ran repair = Torvex({"check", "--repair"});
  EXPECT_EQ(repair.status, 5) << repair.out;  // the texts and the date need a look
  EXPECT_EQ(UserBaseBytes().size(), original.size());
  EXPECT_TRUE(std::any_of(std::filesystem::directory_iterator(dir), {}, [](const auto& e) {
    return e.path().filename().string().rfind("USERBASE.BAK.", 0) == 0;
  }));
}

// The records (from 1) that list prints, in its order.
std::vector<int> Listed(const std::string& csv) {
  std::vector<int> found;
  for (size_t at = csv.find('\n') + 1; at > 0 && at < csv.size(); at = csv.find('\n', at) + 1)
    found.push_back(std::stoi(csv.substr(at)));
  return found;
}

UserRecord UserAt(const std::string& bytes, int record) {
  UserRecord r;
  std::memcpy(&r, bytes.data() + size_t(record - 1) * UserRecordSize, UserRecordSize);
  return r;
}

// Records 2, 6 and 10 expire on 2026-12-22, the others never; record 12
// never called, the others last called from 1995 to 2025.
TEST_F(CliTest, ADateCriterionNeverMeetsAnEmptyDate) {
  struct Case {
    std::vector<std::string> filter;
    std::vector<int> records;
  };
  // clang-format off
  const Case cases[] = {
      {{"--exp-on-or-before", "2030-01-01"}, {2, 6, 10}},
      {{"--exp-on-or-after", "1990-01-01"}, {2, 6, 10}},
      {{"--no-exp-date", "--level", "20"}, {3, 4, 8, 12}},
      {{"--last-call-before", "1990-01-01"}, {}},
      {{"--last-call-before", "1999-01-01"}, {1, 2}},
      {{"--last-call-before", "0d"}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
      {{"--last-call-after", "36500d"}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
      {{"--never-called"}, {12}},
      {{"--first-call-after", "+0d"}, {}},
  };
  // clang-format on
  for (const Case& c : cases) {
    std::vector<std::string> args = {"list", "--fields", "record", "--format", "csv"};
    args.insert(args.end(), c.filter.begin(), c.filter.end());
    Ran r = Torvex(args);
    EXPECT_EQ(r.status, c.records.empty() ? 2 : 0) << c.filter[0] << r.err;
    EXPECT_EQ(Listed(r.out), c.records) << c.filter[0];
  }
  EXPECT_EQ(Torvex({"list", "--no-exp-date", "--exp-date", "2026-12-22"}).status, 1);
  EXPECT_EQ(Torvex({"list", "--never-called", "--last-call-after", "10d"}).status, 1);
  // A demotion of the expired meets only users who have a date.
  Ran change = Torvex({"change", "--exp-on-or-before", "2030-01-01", "level", "set", "5"});
  EXPECT_NE(change.out.find("\n2 users would be changed"), std::string::npos) << change.out;  // 6 is at 5
  EXPECT_EQ(std::count(change.out.begin(), change.out.end(), '\n'), 4) << change.out;
}

TEST_F(CliTest, DaysAddedToNoExpirationDateLeaveItEmpty) {
  Ran preview = Torvex({"change", "--record", "2", "--record", "3", "exp_date", "add", "30"});
  EXPECT_NE(preview.out.find("record 2 (Karen Whitfield): exp_date 2026-12-22 -> 2027-01-21\n"), std::string::npos)
      << preview.out;
  EXPECT_NE(preview.out.find("record 3 (J\xC3\xBCrgen M\xC3\xBCller): exp_date  ->  (unchanged)"),
            std::string::npos)
      << preview.out;
  EXPECT_NE(preview.out.find("1 user would be changed"), std::string::npos) << preview.out;
  Ran r = Torvex({"change", "--record", "2", "--record", "3", "exp_date", "add", "30", "--yes"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("1 user changed\n"), std::string::npos) << r.out;
  std::string now = UserBaseBytes();
  EXPECT_EQ(UserAt(now, 2).ExpDate.Month, 1);
  EXPECT_EQ(Record(now, 2), Record(original, 2));
}

// Fields with named values: the screens' names out, name or number in, and
// nothing beyond them.
TEST_F(CliTest, NamedValuesAreTheScreensNames) {
  struct Case {
    std::string assignment;
    int status;
    size_t offset;
    int stored;  // -1: as it was
  };
  // clang-format off
  const Case cases[] = {
      {"sex=7", 1, offsetof(UserRecord, Sex), -1},
      {"date_format=9", 1, offsetof(UserRecord, DateFormat), -1},
      {"log_level=300", 1, offsetof(UserRecord, LogLevel), -1},
      {"sex=female", 0, offsetof(UserRecord, Sex), 2},
      {"sex=1", 0, offsetof(UserRecord, Sex), 1},
      {"date_format=DD/MM/YY", 0, offsetof(UserRecord, DateFormat), 2},
      {"log_level=Suspicious", 0, offsetof(UserRecord, LogLevel), 2},
      {"check_mail=ask", 0, offsetof(UserRecord, CheckMail), 2},
  };
  // clang-format on
  for (const Case& c : cases) {
    Ran r = Torvex({"set", "4", c.assignment});
    EXPECT_EQ(r.status, c.status) << c.assignment << r.err;
    uint8_t now = static_cast<uint8_t>(UserBaseBytes()[3 * UserRecordSize + c.offset]);
    uint8_t was = static_cast<uint8_t>(original[3 * UserRecordSize + c.offset]);
    EXPECT_EQ(now, c.stored < 0 ? was : c.stored) << c.assignment;
  }
  Ran show = Torvex({"show", "4", "--fields", "sex,date_format,log_level,check_mail", "--format", "csv"});
  EXPECT_EQ(show.out, "sex,date_format,log_level,check_mail\r\nMale,DD/MM/YY,Suspicious,Ask\r\n");
  // Another program's value beyond the names goes out as its number.
  EXPECT_EQ(Torvex({"show", "9", "--fields", "sex", "--format", "jsonl"}).out, "{\"sex\":7}\n");
  EXPECT_NE(Torvex({"help", "fields"}, "", false).out.find("Unknown, Male, Female (or 0 to 2)"), std::string::npos);
}

TEST_F(CliTest, EmptyAndSharedNamesAreRefused) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string says;
  };
  // clang-format off
  const Case cases[] = {
      {{"set", "4", "name="}, 1, "name: an empty name"},
      {{"set", "4", "name=KAREN whitfield"}, 1, "another user is named 'KAREN whitfield' too"},
      {{"set", "4", "name=J\xC3\x9CRGEN M\xC3\x9CLLER"}, 1, "another user is named"},
      {{"set", "4", "name=Dwayne Porter"}, 0, ""},  // his own name
  };
  // clang-format on
  for (const Case& c : cases) {
    Ran r = Torvex(c.args);
    EXPECT_EQ(r.status, c.status) << c.args[2] << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
  EXPECT_EQ(UserBaseBytes(), original);
  // A new user of a name the base has; a misspelt name with --by-name.
  testutil::WriteFile(Path("new.csv"), "name,city\r\nkaren WHITFIELD,Town\r\n");
  Ran added = Torvex({"import", Path("new.csv"), "--yes"});
  EXPECT_EQ(added.status, 1);
  EXPECT_NE(added.err.find("line 2, column name: another user is named 'karen WHITFIELD' too"), std::string::npos)
      << added.err;
  testutil::WriteFile(Path("typo.csv"), "name,city\r\nKaren Whitfeld,Town\r\n");
  Ran typo = Torvex({"import", "--by-name", Path("typo.csv"), "--yes"});
  EXPECT_EQ(typo.status, 1);
  EXPECT_NE(typo.err.find("no user is named 'Karen Whitfeld' (--by-name adds no users)"), std::string::npos)
      << typo.err;
  EXPECT_EQ(UserBaseBytes(), original);
  // Asked for, a shared name is written, and check reports it, folded in CP437.
  Ran allowed = Torvex({"set", "4", "name=J\xC3\x9CRGEN M\xC3\x9CLLER", "--allow-duplicate-names"});
  EXPECT_EQ(allowed.status, 0) << allowed.err;
  EXPECT_EQ(allowed.out, "1 record written\n");
  Ran check = Torvex({"check"});
  EXPECT_NE(check.out.find("the name J\xC3\xBCrgen M\xC3\xBCller stands in records 3, 4\n"), std::string::npos)
      << check.out;
}

TEST_F(CliTest, CheckReportsWhatASysopMustLookAt) {
  ASSERT_EQ(Torvex({"set", "12", "exp_date=2030-01-01", "exp_level=20"}).status, 0);
  std::string bytes = UserBaseBytes();
  bytes[1 * UserRecordSize + 0x4C] = 0;  // record 2 without a password
  testutil::WriteFile(Path("USERBASE.DAT"), bytes);
  testutil::WriteFile(Path("FLAGDESC.PB"), std::string(1280, '\0').replace(0, 5, "Basic"));
  Ran r = Torvex({"check", "--format", "jsonl"});
  EXPECT_EQ(r.status, 5);
  // clang-format off
  for (const char* says : {
           R"({"kind":"no_password","record":2,"text":"no password"})",
           R"({"kind":"exp_level","record":12,"text":"the expiration level 20 is not below the level 20"})",
           R"({"kind":"flag_without_name","record":null,"text":"access flag 6 is set but FLAGDESC.PB gives it no name"})",
           R"({"kind":"no_date","record":9,)", R"("kind":"summary")"})
    EXPECT_NE(r.out.find(says), std::string::npos) << says << "\n" << r.out;
  // clang-format on
  EXPECT_EQ(r.out.find("access flag A "), std::string::npos) << r.out;  // named "Basic"
  for (size_t at = 0; at < r.out.size(); at = r.out.find('\n', at) + 1) EXPECT_EQ(r.out[at], '{');
}

// A row whose record holds another user (an export made before a purge) is
// refused; a repeated column too.
TEST_F(CliTest, ARowOfAnotherUserOrARepeatedColumnIsRefused) {
  testutil::WriteFile(Path("moved.csv"), "record,name,level\r\n4,Richard Hollis,30\r\n5,Anna Petrova,30\r\n");
  Ran moved = Torvex({"import", Path("moved.csv"), "--yes"});
  EXPECT_EQ(moved.status, 1);
  EXPECT_NE(moved.err.find("line 2, column name: record 4 holds 'Dwayne Porter', not 'Richard Hollis'"),
            std::string::npos)
      << moved.err;
  EXPECT_NE(moved.err.find("line 3, column name: record 5 holds 'Richard Hollis', not 'Anna Petrova'"),
            std::string::npos)
      << moved.err;
  testutil::WriteFile(Path("twice.csv"), "record,level,city,level\r\n4,30,Town,40\r\n");
  Ran twice = Torvex({"import", Path("twice.csv"), "--yes"});
  EXPECT_EQ(twice.status, 1);
  EXPECT_NE(twice.err.find("line 1, column level: given twice (columns 2 and 4)"), std::string::npos) << twice.err;
  EXPECT_EQ(UserBaseBytes(), original);
  // --rename writes the row's name; --no-add refuses a row without a record.
  testutil::WriteFile(Path("rename.csv"), "record,name\r\n4,Dwayne Porter Jr\r\n");
  EXPECT_EQ(Torvex({"import", Path("rename.csv"), "--yes"}).status, 1);
  EXPECT_EQ(Torvex({"import", Path("rename.csv"), "--yes", "--rename"}).status, 0);
  EXPECT_EQ(FieldText(UserAt(UserBaseBytes(), 4).Name), "Dwayne Porter Jr");
  testutil::WriteFile(Path("add.csv"), "record,name\r\n,Nobody Yet\r\n");
  Ran noAdd = Torvex({"import", Path("add.csv"), "--no-add"});
  EXPECT_EQ(noAdd.status, 1);
  EXPECT_NE(noAdd.err.find("line 2, column record: no record to write onto (--no-add adds no users)"),
            std::string::npos)
      << noAdd.err;
}

// The files spreadsheets write (tests/sheets/), imported with --fields: only
// the two columns the sysop changed are written.
TEST_F(CliTest, SpreadsheetFilesAreImported) {
  for (const char* sheet : {"libreoffice-semicolon.csv", "bom-crlf-quoted.csv"}) {
    testutil::WriteFile(Path("USERBASE.DAT"), original);
    std::string file = Script("sheets/") + sheet;
    Ran r = Torvex({"import", file, "--fields", "city,last_time", "--yes"});
    EXPECT_EQ(r.status, 0) << sheet << r.err;
    EXPECT_EQ(r.out, "2 records written\n") << sheet;
    std::string want = original;
    std::memcpy(want.data() + UserRecordSize + 0x96, "Thunder Bay\0", 12);
    want[3 * UserRecordSize + 0x253] = 22;
    want[3 * UserRecordSize + 0x254] = 26;
    want[3 * UserRecordSize + 0x255] = 58;
    std::string now = UserBaseBytes();
    for (int n = 0; n < 12; ++n) EXPECT_EQ(Record(now, n), Record(want, n)) << sheet << " record " << n + 1;
  }
  // A ';' file read with ',' says so in one line.
  Ran forced = Torvex({"import", Script("sheets/libreoffice-semicolon.csv"), "--delimiter", ","});
  EXPECT_EQ(forced.status, 1);
  EXPECT_NE(forced.err.find("looks ';'-separated: give --delimiter ';'"), std::string::npos) << forced.err;
  EXPECT_EQ(std::count(forced.err.begin(), forced.err.end(), '\n'), 1) << forced.err;
}

TEST_F(CliTest, UserFlagsAreAnArrayInJsonAndEitherIsTaken) {
  Ran e = Torvex({"show", "7", "--fields", "user_flags", "--format", "jsonl"});
  EXPECT_EQ(e.out, "{\"user_flags\":[\"deleted\",\"ansi\"]}\n");
  for (const char* line :
       {R"({"record":4,"user_flags":["ansi","hotkeys"]})", R"({"record":4,"user_flags":"ansi,hotkeys"})"}) {
    testutil::WriteFile(Path("flags.jsonl"), std::string(line) + "\n");
    Ran r = Torvex({"import", Path("flags.jsonl"), "--yes"});
    EXPECT_EQ(r.status, 0) << line << r.err;
    EXPECT_EQ(UserAt(UserBaseBytes(), 4).UserFlags, UfAnsi | UfHotkeys) << line;
  }
}

TEST_F(CliTest, ExportListAndShowTakeFieldsSortAndAFormat) {
  // Off a terminal export writes CSV, as list does.
  EXPECT_EQ(Torvex({"export"}).out, Torvex({"export", "--format", "csv"}).out);
  Ran sorted = Torvex({"export", "--fields", "record,level", "--sort", "level,name", "--level-max", "20"});
  EXPECT_EQ(sorted.out, "record,level\r\n6,5\r\n7,10\r\n8,20\r\n12,20\r\n4,20\r\n3,20\r\n10,20\r\n") << sorted.out;
  Ran listed = Torvex({"list", "--fields", "name", "--sort", "city", "--country", "canada", "--level", "20"});
  EXPECT_EQ(listed.out, "name\r\nDwayne Porter\r\nCarl Jensen\r\nBob Tanner\r\nSusan O'Brien\r\n");
  EXPECT_EQ(Torvex({"show", "2", "--fields", "name,city", "--format", "jsonl"}).out,
            "{\"name\":\"Karen Whitfield\",\"city\":\"Town 1\"}\n");
  EXPECT_EQ(Torvex({"list", "--sort", "nosuch"}).status, 1);
  Ran online = Torvex({"online", "--format", "jsonl"});
  EXPECT_EQ(online.out,
            "{\"node\":1,\"record\":1,\"name\":\"Martin Ashcroft\"}\n{\"node\":2,\"record\":5,\"name\":\"RICHARD "
            "HOLLIS\"}\n");
}

TEST_F(CliTest, StatsCountTheUsersOfTheFilter) {
  Ran r = Torvex({"stats", "--format", "csv", "--country", "usa"});
  EXPECT_EQ(r.status, 0) << r.err;
  // clang-format off
  for (const char* says : {"users,,6\r\n", "level,20,1\r\n", "level,65535,1\r\n", "deleted,,1\r\n",
                           "never_called,,0\r\n", "access_flag,A,0\r\n", "access_flag,6,0\r\n"})
    EXPECT_NE(r.out.find(says), std::string::npos) << says << "\n" << r.out;
  // clang-format on
  EXPECT_NE(Torvex({"stats", "--format", "csv"}).out.find("never_called,,1\r\n"), std::string::npos);
}

// The editor's V from the command line: the template's settings stored in
// a journal entry of their own, and its message posted.
TEST_F(CliTest, ValidateAppliesATemplateAndPostsItsMessage) {
  TemplateRecord t{};
  std::strcpy(t.Name, "Regular member");
  std::strcpy(t.Comment, "Validated");
  std::strcpy(t.MsgFile, "WELCOME");
  t.Level = 50;
  t.LogLevel = 4;
  t.Hidden = t.NoTopStatistics = t.AttentionMusic = t.NoKill = t.IgnoreDownloadHours = 2;
  t.FlagsOn = FlagBit(3);
  std::string file(TemplateRecordSize, '\0');
  file += std::string(reinterpret_cast<const char*>(&t), sizeof t);
  testutil::WriteFile(Path("TEMPLATE.PB"), file);
  std::filesystem::create_directories(Path("MSGS"));
  testutil::WriteFile(Path("MSGS/WELCOME.VMG"), "Welcome aboard.\r\n");

  Ran preview = Torvex({"validate", "4", "regular MEMBER"});
  EXPECT_EQ(preview.status, 3) << preview.err;
  EXPECT_NE(preview.out.find("record 4 (Dwayne Porter) with template 2 (Regular member): level 20 -> 50"),
            std::string::npos)
      << preview.out;
  EXPECT_EQ(UserBaseBytes(), original);
  EXPECT_EQ(Torvex({"validate", "5", "2", "--yes"}).status, 3);  // on line
  EXPECT_EQ(Torvex({"validate", "4", "3", "--yes"}).status, 1);  // no template 3
  Ran r = Torvex({"validate", "Dwayne Porter", "2", "--subject", "Hello", "--area", "3", "--yes"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("1 user validated\nmessage posted to area 3\n"), std::string::npos) << r.out;
  UserRecord now = UserAt(UserBaseBytes(), 4);
  EXPECT_EQ(now.Level, 50);
  EXPECT_EQ(FieldText(now.Comment), "Validated");
  EXPECT_NE(now.AccessFlags & FlagBit(3), 0u);
  std::string mbox = testutil::ReadFile(Path("MSGBASE/AREA0003.mbox"));
  EXPECT_NE(mbox.find("Subject: Hello"), std::string::npos) << mbox;
  EXPECT_NE(mbox.find("Welcome aboard."), std::string::npos) << mbox;
  std::vector<uint32_t> ids = JournalIds(dir + "/");
  ASSERT_EQ(ids.size(), 1u);
  EXPECT_EQ(Torvex({"undo", std::to_string(ids[0])}).status, 0);
  EXPECT_EQ(UserBaseBytes(), original);
}

TEST_F(CliTest, PurgeRemovesDeletedUsersAfterABackupCopy) {
  testutil::WriteFile(Path("ONLINE.PRO"), "");
  Ran preview = Torvex({"purge"});
  EXPECT_EQ(preview.status, 3);
  EXPECT_NE(preview.out.find("removed: record 7 (Old Account)"), std::string::npos) << preview.out;
  // The renumbering is one line; --map writes every old and new number.
  EXPECT_NE(preview.out.find("4 records renumbered, from record 8 on (record 8 is now 7)"), std::string::npos)
      << preview.out;
  EXPECT_EQ(std::count(preview.out.begin(), preview.out.end(), '\n'), 4) << preview.out;
  EXPECT_TRUE(testutil::SameUserBase(UserBaseBytes(), original));
  Ran r = Torvex({"purge", "--yes", "--map", Path("map.csv")});
  EXPECT_EQ(testutil::ReadFile(Path("map.csv")),
            "old_record,new_record,name\r\n8,7,Bob Tanner\r\n9,8," + std::string(36, 'X') +
                "\r\n11,9,\"Comma, Quote \"\"Q\"\"\"\r\n12,10,Carl Jensen\r\n");
  EXPECT_EQ(r.status, 0) << r.err;
  std::string now = UserBaseBytes();
  ASSERT_EQ(now.size(), 10 * UserRecordSize);
  // Records 7 and 10 were deleted; the others moved up, numbered by their places.
  int kept[] = {0, 1, 2, 3, 4, 5, 7, 8, 10, 11};
  for (int at = 0; at < 10; ++at) {
    std::string want = Record(original, kept[at]);
    int32_t number = at;
    std::memcpy(want.data(), &number, 4);
    EXPECT_TRUE(testutil::SameUserBase(Record(now, at), want)) << at;
  }
  EXPECT_EQ(Torvex({"purge", "--yes"}).status, 2);  // nothing left to purge
}

// A journal entry made before a purge names the old numbers: undo takes
// each user to his number now, never to whoever holds the old one (here
// the next user, who had the same new level), and leaves a user the purge
// removed. An entry made after the purge is taken as it stands.
TEST_F(CliTest, UndoAfterAPurgeFindsTheUsersAtTheirNumbersNow) {
  testutil::WriteFile(Path("ONLINE.PRO"), "");
  auto level = [&](int record) { return Stored(record - 1).Level; };
  uint16_t bob = level(8), next = level(9);
  ASSERT_EQ(Torvex({"set", "8", "level=77"}).status, 0);  // Bob Tanner
  ASSERT_EQ(Torvex({"set", "9", "level=77"}).status, 0);  // the user after him
  ASSERT_EQ(Torvex({"set", "10", "level=5"}).status, 0);  // a deleted user, removed by the purge
  std::vector<uint32_t> before = JournalIds(dir + "/");
  ASSERT_EQ(before.size(), 3u);
  ASSERT_EQ(Torvex({"purge", "--yes"}).status, 0);  // 8 is now 7, 9 is now 8

  Ran r = Torvex({"undo", std::to_string(before[0])});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("made before the purge of"), std::string::npos) << r.out;
  EXPECT_EQ(level(7), bob);
  EXPECT_EQ(level(8), 77);
  ASSERT_EQ(Torvex({"set", "8", "level=66"}).status, 0);
  uint32_t later = JournalIds(dir + "/").back();
  r = Torvex({"undo", std::to_string(before[2])});
  EXPECT_EQ(r.status, 5) << r.out << r.err;
  EXPECT_NE(r.out.find("record 10 was not in the user base after the purge of"), std::string::npos) << r.out;
  r = Torvex({"undo", std::to_string(later)});  // the set after the purge
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(level(8), 77);
  r = Torvex({"undo", std::to_string(before[1])});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(level(8), next);

  // A damaged record of the renumberings stops every undo rather than guess.
  testutil::WriteFile(Path("TORVEX/RENUMBERED"), "TVXRNUM1\x01");
  r = Torvex({"undo", std::to_string(later)});
  EXPECT_EQ(r.status, 4) << r.out << r.err;
  EXPECT_NE(r.err.find("RENUMBERED is damaged"), std::string::npos) << r.err;
}

// A journal emptied by hand numbers its entries from 1 again: a purge's
// renumbering counts only for entries that began before it.
TEST_F(CliTest, UndoOfAnEntryAfterAnEmptiedJournalIsNotRenumbered) {
  testutil::WriteFile(Path("ONLINE.PRO"), "");
  std::string file = "TVXRNUM1";
  auto put = [&](auto value) { file.append(reinterpret_cast<const char*>(&value), sizeof value); };
  put(uint32_t(100));                       // the newest entry then
  put(int64_t(std::time(nullptr) - 3600));  // an hour ago
  put(uint32_t(12));
  for (uint16_t n = 0; n < 12; ++n) put(uint16_t(n == 0 ? 1 : n == 1 ? 0 : n));  // 1 and 2 swapped
  std::filesystem::create_directories(Path("TORVEX"));
  testutil::WriteFile(Path("TORVEX/RENUMBERED"), file);
  uint16_t first = Stored(0).Level;
  ASSERT_EQ(Torvex({"set", "1", "level=77"}).status, 0);
  std::vector<uint32_t> ids = JournalIds(dir + "/");
  ASSERT_EQ(ids.size(), 1u);
  Ran r = Torvex({"undo", std::to_string(ids[0])});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out.find("made before the purge"), std::string::npos) << r.out;
  EXPECT_EQ(Stored(0).Level, first);
}

// A caller writes his own name, city and comment: nothing stored may act on
// the sysop's terminal. Data to a file keeps the bytes (CSV quoted, JSON
// escaped); everything meant for a person shows them as the editor does.
TEST_F(CliTest, StoredTextNeverActsOnATerminal) {
  StoreText(2, "name", "Evil\x1b]0;PWNED\x07Name");
  StoreText(2, "city", "\x1b[2J\x1b[HX");
  StoreText(2, "comment", "bell\x07 del\x7f back\b cr\r");
  testutil::WriteFile(Path("ONLINE.PRO"), testutil::OnlineFile({"On\x1b[31mLine"}));
  const std::string shown = "Evil?]0;PWNED?Name";
  struct Case {
    std::vector<std::string> args;
    std::string says;  // on stdout, or on stderr for a refusal
  };
  // clang-format off
  const Case cases[] = {
      {{"show", "3", "--format", "table"}, "bell? del? back? cr?"},
      {{"list", "--format", "table", "--fields", "name,city,comment", "--record", "3"}, "  ?[2J?[HX  "},
      {{"find", "pwned", "--format", "table"}, shown},
      {{"change", "--record", "3", "comment", "set", "x"}, "record 3 (" + shown + "): comment bell?"},
      {{"online"}, "On?[31mLine"},
      {{"show", "Evil\x1b]0;PWNED\x07Name\xc2\x9b"}, "the name 'Evil?]0;PWNED?Name?'"},
      {{"show", "No\x1b[2JOne"}, "no user is named 'No?[2JOne'"},
  };
  // clang-format on
  for (const Case& c : cases) {
    Ran r = Torvex(c.args);
    EXPECT_TRUE(ActsOnNoTerminal(r.out) && ActsOnNoTerminal(r.err)) << c.args[0] << "\n" << r.out << r.err;
    EXPECT_NE((r.out + r.err).find(c.says), std::string::npos) << c.args[0] << "\n" << r.out << r.err;
  }
  // To a file: the bytes as stored.
  Ran csv = Torvex({"list", "--format", "csv", "--fields", "name,comment", "--record", "3"});
  EXPECT_NE(csv.out.find("\"Evil\x1b]0;PWNED\x07Name\",\"bell\x07 del\x7f back\b cr\r\""), std::string::npos)
      << csv.out;
  Ran jsonl = Torvex({"list", "--format", "jsonl", "--fields", "name,comment", "--record", "3"});
  EXPECT_TRUE(ActsOnNoTerminal(jsonl.out)) << jsonl.out;
  EXPECT_NE(jsonl.out.find(R"("Evil\u001b]0;PWNED\u0007Name","comment":"bell\u0007 del\u007f back\b cr\r")"),
            std::string::npos)
      << jsonl.out;
  // To a terminal every format shows them, the table (the default there) too.
  for (const char* format : {"csv", "jsonl", ""}) {
    PtyRun run;
    run.Start({"--system", dir, "list", "--format", format, "--fields", "name,comment", "--record", "3"});
    EXPECT_EQ(run.End(), 0) << format;
    EXPECT_TRUE(ActsOnNoTerminal(run.shown)) << format << "\n" << run.shown;
    EXPECT_NE(run.shown.find(format[0] == 'j' ? R"(Evil\u001b]0;PWNED\u0007Name)" : shown), std::string::npos)
        << format << "\n"
        << run.shown;
  }
}

// A spreadsheet takes a cell that begins with = + - @ TAB or CR for a
// formula: CSV puts a quote before such a text, and import takes it off.
TEST_F(CliTest, CsvCellsAreNeverFormulasAndComeBackByteForByte) {
  struct Case {
    const char* field;
    std::string stored, cell;  // the CSV cell export writes (quoted where CSV must)
  };
  // clang-format off
  const Case cases[] = {
      {"name", "=1+1", "'=1+1"},
      {"alias", "+1 555", "'+1 555"},
      {"city", "-x", "'-x"},
      {"comment", "=HYPERLINK(\"http://x\",\"y\")", "\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\""},
      {"company", "@SUM(A1)", "'@SUM(A1)"},
      {"address1", "\tTab", "\"'\tTab\""},
      {"address2", "\rCr", "\"'\rCr\""},
      {"address3", "'=quoted", "''=quoted"},
      {"forward_to", "''+twice", "'''+twice"},
      {"state", "'plain", "'plain"},
      {"country", "a=b", "a=b"},
  };
  // clang-format on
  for (const Case& c : cases) StoreText(3, c.field, c.stored);
  std::string stored = UserBaseBytes();
  for (bool raw : {false, true}) {
    std::vector<std::string> args = {"export", "--format", "csv", "--record", "4"};
    if (raw) args.push_back("--raw");
    Ran e = Torvex(args);
    ASSERT_EQ(e.status, 0) << e.err;
    for (const Case& c : cases) {
      std::string cell = c.cell;
      if (raw) {  // the text as stored, quoted only where CSV must
        cell.clear();
        AppendCsvField(cell, c.stored);
      }
      EXPECT_NE(e.out.find("," + cell + ","), std::string::npos) << c.field << (raw ? " --raw" : "") << "\n"
                                                                 << e.out;
    }
    // Imported back (--raw with --raw), no byte changes.
    testutil::WriteFile(Path("users.csv"), e.out);
    std::vector<std::string> import = {"import", "--yes", Path("users.csv")};
    if (raw) import.push_back("--raw");
    Ran i = Torvex(import);
    EXPECT_EQ(i.status, 0) << i.err;
    EXPECT_EQ(UserBaseBytes(), stored) << (raw ? "--raw" : "");
  }
  // list and show write CSV the same way.
  EXPECT_NE(Torvex({"show", "4", "--format", "csv"}).out.find(",'=1+1,"), std::string::npos);
  EXPECT_NE(Torvex({"list", "--format", "csv", "--fields", "name", "--raw"}).out.find("\r\n=1+1\r\n"),
            std::string::npos);
}

// A journal entry that cannot be made stores nothing: every command says so,
// names the record it meant, in plain text, and ends with the file error.
TEST_F(CliTest, AStoreTheJournalRefusesIsReportedAsNothingStored) {
  std::filesystem::remove_all(Path("JOURNAL"));
  testutil::WriteFile(Path("JOURNAL"), "");  // a file: no entry can be made in it
  testutil::WriteFile(Path("row.csv"), "record,level\r\n10,9\r\n");
  struct Case {
    std::vector<std::string> args;
    std::string input;
  };
  // clang-format off
  const Case cases[] = {
      {{"set", "10", "level=9"}, ""},
      {{"change", "--record", "10", "level", "set", "9", "--yes"}, ""},
      {{"undelete", "--record", "10", "--yes"}, ""},  // record 10 is deleted
      {{"import", "--yes", Path("row.csv")}, ""},
      {{"password", "10"}, "hunter2\n"},
  };
  // clang-format on
  for (const Case& c : cases) {
    Ran r = Torvex(c.args, c.input);
    EXPECT_EQ(r.status, 4) << c.args[0] << "\n" << r.out << r.err;
    EXPECT_NE(r.err.find("torvex: The user record 10 could not be stored: "), std::string::npos)
        << c.args[0] << "\n"
        << r.err;
    EXPECT_TRUE(ActsOnNoTerminal(r.err) && r.err.find("[0;") == std::string::npos) << c.args[0] << "\n" << r.err;
    EXPECT_NE((r.out + r.err).find("nothing was stored"), std::string::npos) << c.args[0] << "\n" << r.out;
    EXPECT_EQ(r.out.find("changed"), std::string::npos) << c.args[0] << "\n" << r.out;
    EXPECT_EQ(UserBaseBytes(), original) << c.args[0];
  }
}

// A full disk part way through a pass (a file size limit: the journal or the
// user base cannot grow past it): the command counts and lists the users it
// stored, names the one it stopped at, and leaves no record torn.
TEST_F(CliTest, AFullDiskPartWayIsReportedAsItStands) {
  constexpr int Users = 600, Limit = 400;  // records past Limit cannot be written
  struct Case {
    const char* name;
    int low, high;  // the users of level 20, whom the pass changes
  };
  // clang-format off
  const Case cases[] = {
      {"every user: a large journal entry", 0, Users},
      {"users about the limit: the user base's write", Limit - 10, Limit + 10},
  };
  // clang-format on
  for (const Case& c : cases) {
    std::vector<UserRecord> users;
    for (int n = 0; n < Users; ++n) {
      users.push_back(testutil::MakeUser(n, "User " + std::to_string(n + 1)));
      users.back().Level = n >= c.low && n < c.high ? 20 : 10;
    }
    StartWith(users);
    testutil::WriteFile(Path("ONLINE.PRO"), "");
    std::filesystem::remove_all(Path("JOURNAL"));
    original = UserBaseBytes();
    // The limit falls within a record, past its level.
    wrapper = {"prlimit", "--fsize=" + std::to_string(Limit * UserRecordSize + 200), "--"};
    Ran r = Torvex({"change", "--level", "20", "level", "set", "50", "--max", "600", "--yes"});
    wrapper.clear();
    EXPECT_EQ(r.status, 4) << c.name << "\n" << r.err;
    // Stored: the users from the first up to the one the pass stopped at.
    std::string now = UserBaseBytes();
    int stopped = c.low;
    while (stopped < c.high && Record(now, stopped) != Record(original, stopped)) ++stopped;
    ASSERT_LT(stopped, c.high) << c.name << "\n" << r.err;
    for (int n = stopped; n < Users; ++n) ASSERT_EQ(Record(now, n), Record(original, n)) << c.name << ": " << n + 1;
    int changed = stopped - c.low;
    std::string count =
        changed ? std::to_string(changed) + " users changed; then the store failed" : "nothing was stored";
    EXPECT_NE(r.out.find(count), std::string::npos) << c.name << "\n"
                                                    << r.out.substr(r.out.size() > 200 ? r.out.size() - 200 : 0);
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), changed + 1) << c.name;
    EXPECT_NE(r.err.find("The user record " + std::to_string(stopped + 1) + " could not be stored: "),
              std::string::npos)
        << c.name << "\n"
        << r.err;
  }
}

// The password is typed without echo; every way out of the prompt gives the
// terminal back as it was.
TEST_F(CliTest, ThePasswordPromptGivesTheTerminalBackOnEveryWayOut) {
  struct Case {
    const char* name;
    std::string keys, again;  // typed at the first prompt, and at the second
    int signal;               // then sent; 0: none
    int exitCode;             // -1: ended by endSignal (a typed one too)
    int endSignal = 0;
  };
  // clang-format off
  const Case cases[] = {
      {"Ctrl-C", "\x03", "", 0, -1, SIGINT},
      {"SIGTERM", "", "", SIGTERM, -1, SIGTERM},
      {"SIGHUP", "", "", SIGHUP, -1, SIGHUP},
      {"end of input", "\x04", "", 0, 1},
      {"Ctrl-C at the second prompt", "one\n", "\x03", 0, -1, SIGINT},
      {"two passwords that differ", "one\n", "two\n", 0, 1},
      {"a password", "hunter2\n", "hunter2\n", 0, 0},
  };
  // clang-format on
  for (const Case& c : cases) {
    PtyRun run;
    run.Start({"--system", dir, "password", "2"});
    ASSERT_TRUE(run.WaitFor("New password: ")) << c.name << ": " << run.shown;
    EXPECT_FALSE(run.Now().c_lflag & ECHO) << c.name;
    run.Send(c.keys);
    if (!c.again.empty()) {
      ASSERT_TRUE(run.WaitFor("Again: ")) << c.name << ": " << run.shown;
      run.Send(c.again);
    }
    if (c.signal) kill(run.pid, c.signal);
    int status = run.End();
    if (c.exitCode >= 0) EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.exitCode) << c.name << status;
    else EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.endSignal) << c.name << ": status " << status;
    termios now = run.Now();
    EXPECT_TRUE(now.c_lflag & ECHO) << c.name;
    EXPECT_EQ(now.c_lflag, run.before.c_lflag) << c.name;
    EXPECT_EQ(run.shown.find("hunter2"), std::string::npos) << c.name;  // never echoed
  }
  UserRecord r;
  std::string now = UserBaseBytes();
  std::memcpy(&r, now.data() + UserRecordSize, UserRecordSize);
  EXPECT_EQ(FieldText(r.Password), "hunter2");
}

// An entry with a damaged part is not a torn tail: undo takes back what it
// can read, names what it could not, and says it did only part.
TEST_F(CliTest, UndoOfADamagedEntryNamesWhatItCouldNotRead) {
  Ran c = Torvex({"change", "--level-max", "20", "level", "set", "25", "--yes"});  // 7 users, one batch
  ASSERT_EQ(c.status, 0) << c.err;
  testutil::WriteFile(Path("rows.csv"), "record,level\r\n3,1\r\n4,2\r\n6,3\r\n");  // one store each
  Ran i = Torvex({"import", "--yes", Path("rows.csv")});
  ASSERT_EQ(i.status, 0) << i.err;
  std::string changed = UserBaseBytes();
  ASSERT_EQ(JournalIds(dir + "/"), (std::vector<uint32_t>{1, 2}));
  for (const char* name : {"00000001.JNL", "00000002.JNL"}) {
    std::string path = Path("JOURNAL/") + name, bytes = testutil::ReadFile(path);
    uint32_t who = 0;  // the block after the head that says who made the entry
    ASSERT_TRUE(JournalInfoHeadAt(std::string_view(bytes).substr(sizeof(JournalHead)), who));
    size_t firstRecord = sizeof(JournalHead) + sizeof(JournalInfoHead) + who + sizeof(JournalChunkHead) + 3;
    bytes[firstRecord] ^= 0x40;
    testutil::WriteFile(path, bytes);
  }
  Ran two = Torvex({"undo", "2"});
  EXPECT_EQ(two.status, 5) << two.out;
  EXPECT_NE(two.out.find("2 records restored"), std::string::npos) << two.out;
  EXPECT_NE(two.out.find("of the entry are damaged (record 3): it was not undone"), std::string::npos) << two.out;
  std::string now = UserBaseBytes();
  EXPECT_EQ(Record(now, 2), Record(changed, 2));
  for (int n : {3, 5}) {
    UserRecord r;
    std::memcpy(&r, now.data() + n * UserRecordSize, UserRecordSize);
    EXPECT_EQ(+r.Level, 25) << n;
  }
  Ran one = Torvex({"undo", "1"});
  EXPECT_EQ(one.status, 5) << one.out;
  EXPECT_NE(one.out.find("0 records restored"), std::string::npos) << one.out;
  EXPECT_NE(one.out.find("(7 records from 3 to 12): they were not undone"), std::string::npos) << one.out;
  EXPECT_EQ(one.out.find("cut short"), std::string::npos) << one.out;
  EXPECT_EQ(UserBaseBytes(), now);
  Ran h = Torvex({"history"});
  EXPECT_NE(h.out.find("(damaged in 1 part)"), std::string::npos) << h.out;
}

// A block naming a record no user base can hold is refused with a message;
// the rest of the entry is undone.
TEST_F(CliTest, UndoRefusesARecordOutsideAnyUserBase) {
  UserRecord was, now;
  std::memcpy(&was, original.data() + 2 * UserRecordSize, UserRecordSize);
  now = was;
  now.Level = 7;
  JournalWriter w;
  w.systemDir = dir + "/";
  w.command = "change";
  ASSERT_EQ(JournalAppend(w, JournalBlock(2147483600, was, now)), "");
  ASSERT_EQ(JournalAppend(w, JournalBlock(2, was, now)), "");
  JournalFinish(w);
  std::string bytes = original;
  std::memcpy(bytes.data() + 2 * UserRecordSize, &now, UserRecordSize);
  testutil::WriteFile(Path("USERBASE.DAT"), bytes);
  // Bounded in time: a run that loops over the numbers never ends by itself.
  std::string command = "timeout 60 '" + std::string(testutil::ProgramPath()) + "' --system '" + dir +
                        "' undo 1 > '" + Path("out") + "'";
  int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 5);
  std::string out = testutil::ReadFile(Path("out"));
  EXPECT_NE(out.find("1 record restored"), std::string::npos) << out;
  EXPECT_NE(out.find("record 2147483601 is outside any user base"), std::string::npos) << out;
  EXPECT_EQ(UserBaseBytes(), original);
}

// undo stores nothing into the record of a user on line, as every store.
TEST_F(CliTest, UndoLeavesAUserOnLine) {
  Ran c = Torvex({"change", "--record", "4", "--record", "6", "level", "set", "99", "--yes"});
  ASSERT_EQ(c.status, 0) << c.err;
  std::string changed = UserBaseBytes();
  testutil::WriteFile(Path("ONLINE.PRO"), testutil::OnlineFile({"Martin Ashcroft", "ANNA PETROVA"}));
  Ran u = Torvex({"undo", "1"});
  EXPECT_EQ(u.status, 5) << u.out;
  EXPECT_NE(u.out.find("1 record restored"), std::string::npos) << u.out;
  EXPECT_NE(u.out.find("record 6 (Anna Petrova) is on line: left as it is"), std::string::npos) << u.out;
  std::string now = UserBaseBytes();
  EXPECT_EQ(Record(now, 5), Record(changed, 5));
  EXPECT_EQ(Record(now, 3), Record(original, 3));
}

// Users added by import are journaled: the undo cuts them off the end of the
// file while they are the last records and unchanged, and leaves them as
// deleted users when others were added after them.
TEST_F(CliTest, UndoOfAnImportTakesItsAdditionsBack) {
  testutil::WriteFile(Path("two.csv"), "record,name,level\r\n,New One,10\r\n,New Two,20\r\n");
  testutil::WriteFile(Path("one.csv"), "record,name,level\r\n,New Three,30\r\n");
  ASSERT_EQ(Torvex({"import", "--yes", Path("two.csv")}).status, 0);
  std::string imported = UserBaseBytes();
  ASSERT_EQ(imported.size(), 14 * UserRecordSize);
  Ran u = Torvex({"undo", "1"});
  EXPECT_EQ(u.status, 0) << u.out << u.err;
  EXPECT_NE(u.out.find("2 users added by it removed from the end of the user base"), std::string::npos) << u.out;
  EXPECT_EQ(UserBaseBytes(), original);
  // The undo of that undo puts them back.
  EXPECT_EQ(Torvex({"undo", "2"}).status, 0);
  EXPECT_EQ(UserBaseBytes(), imported);
  ASSERT_EQ(Torvex({"import", "--yes", Path("one.csv")}).status, 0);  // entry 4: record 15
  Ran d = Torvex({"undo", "3"});
  EXPECT_EQ(d.status, 0) << d.out << d.err;
  EXPECT_NE(d.out.find("2 users added by it marked deleted"), std::string::npos) << d.out;
  std::string now = UserBaseBytes();
  ASSERT_EQ(now.size(), 15 * UserRecordSize);
  for (int n : {12, 13}) {
    UserRecord r;
    std::memcpy(&r, now.data() + n * UserRecordSize, UserRecordSize);
    EXPECT_TRUE(r.UserFlags & UfDeleted) << n;
  }
  EXPECT_EQ(Torvex({"undo", "4"}).status, 0);
  EXPECT_EQ(UserBaseBytes().size(), 14 * UserRecordSize);
}

// What history cannot read it says, with the status of a file error: an
// entry file a run left empty, a journal that is no directory.
TEST_F(CliTest, HistoryNamesWhatItCannotRead) {
  ASSERT_EQ(Torvex({"set", "3", "level=7"}).status, 0);
  testutil::WriteFile(Path("JOURNAL/00000002.JNL"), "");  // killed between its making and its head
  Ran h = Torvex({"history"});
  EXPECT_EQ(h.status, 4) << h.out;
  EXPECT_NE(h.out.find("       2  (unreadable: "), std::string::npos) << h.out;
  EXPECT_NE(h.out.find("is empty"), std::string::npos) << h.out;
  EXPECT_NE(h.out.find("set"), std::string::npos) << h.out;
  std::filesystem::remove_all(Path("JOURNAL"));
  testutil::WriteFile(Path("JOURNAL"), "not a directory");
  for (const char* command : {"history", "undo"}) {
    std::vector<std::string> args = {command};
    if (std::string(command) == "undo") args.push_back("1");
    Ran r = Torvex(args);
    EXPECT_EQ(r.status, 4) << command;
    EXPECT_NE(r.err.find("JOURNAL is not a directory"), std::string::npos) << command << ": " << r.err;
  }
}

// Lines of JSON output, parsed.
std::vector<nlohmann::json> JsonLines(const std::string& out) {
  std::vector<nlohmann::json> lines;
  size_t at = 0;
  for (size_t end; (end = out.find('\n', at)) != std::string::npos; at = end + 1)
    lines.push_back(nlohmann::json::parse(out.substr(at, end - at)));
  return lines;
}

// history names who made each entry, its command line, reason and records;
// --show gives every field old and new (never the password); the filters
// keep to the record, the operator, the time and the field.
TEST_F(CliTest, HistorySaysWhoDidWhatAndWhy) {
  ASSERT_EQ(
      Torvex({"set", "4", "city=Duluth", "level=30", "--reason", "moved\x1b[2J\x7f\xc2\x9b, he wrote"}).status, 0);
  ASSERT_EQ(Torvex({"password", "4"}, "hunter2\n").status, 0);
  ASSERT_EQ(Torvex({"change", "--level-max", "20", "level", "set", "25", "--yes", "--reason=spring"}).status, 0);
  std::string me = JournalRunner().user.empty() ? "uid " + std::to_string(getuid()) : JournalRunner().user;
  Ran h = Torvex({"history"});
  ASSERT_EQ(h.status, 0) << h.err;
  EXPECT_TRUE(ActsOnNoTerminal(h.out)) << h.out;
  for (const std::string& want :
       std::vector<std::string>{"set 4 city=Duluth level=30", "reason: moved?[2J??, he wrote", "password 4",
                                "change --level-max 20 level set 25 --yes", "reason: spring", "  " + me + " "})
    EXPECT_NE(h.out.find(want), std::string::npos) << want << "\n" << h.out;
  EXPECT_EQ(h.out.find("hunter2"), std::string::npos);

  Ran show = Torvex({"history", "--show", "1"});
  ASSERT_EQ(show.status, 0) << show.err;
  EXPECT_NE(show.out.find("record 4 (Dwayne Porter): city " + std::string(26, 'C') + " -> Duluth"),
            std::string::npos)
      << show.out;
  EXPECT_NE(show.out.find("record 4 (Dwayne Porter): level 20 -> 30"), std::string::npos) << show.out;
  Ran pw = Torvex({"history", "--show", "2", "--format", "jsonl"});
  ASSERT_EQ(pw.status, 0) << pw.err;
  EXPECT_EQ(pw.out.find("hunter2"), std::string::npos);
  EXPECT_EQ(pw.out.find("SECRET3"), std::string::npos);
  std::vector<nlohmann::json> lines = JsonLines(pw.out);
  ASSERT_EQ(lines.size(), 2u) << pw.out;
  EXPECT_EQ(lines[0]["operator"], JournalRunner().user.empty() ? nlohmann::json(nullptr) : nlohmann::json(me));
  EXPECT_EQ(lines[1]["field"], "password");
  EXPECT_FALSE(lines[1].contains("old") || lines[1].contains("new"));

  Ran all = Torvex({"history", "--format", "jsonl"});
  lines = JsonLines(all.out);
  ASSERT_EQ(lines.size(), 3u) << all.out;
  EXPECT_EQ(lines[0]["entry"], 3);
  EXPECT_EQ(lines[0]["records"], 6);  // the users at or below level 20 whose level changed
  EXPECT_EQ(lines[2]["reason"], "moved\x1b[2J\x7f\xc2\x9b, he wrote");  // as given: JSON escapes it
  EXPECT_EQ(lines[2]["arguments"], "set 4 city=Duluth level=30");
  EXPECT_TRUE(ActsOnNoTerminal(all.out)) << all.out;

  // The filters, alone and together: the entries they keep, newest first.
  struct Case {
    std::vector<std::string> args;
    std::vector<int> entries;
  } cases[] = {
      {{"4"}, {2, 1}},  // at level 30 the change did not meet him
      {{"--user-record", "2"}, {}},
      {{"--user-record", "3"}, {3}},
      {{"--field", "city"}, {1}},
      {{"--field", "password", "4"}, {2}},
      {{"--operator", me}, {3, 2, 1}},
      {{"--operator", std::to_string(getuid())}, {3, 2, 1}},
      {{"--operator", "nobody-here"}, {}},
      {{"--since", "30d"}, {3, 2, 1}},
      {{"--since", "2099-01-01"}, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"history", "--format", "jsonl"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Ran r = Torvex(args);
    ASSERT_EQ(r.status, 0) << c.args[0] << " " << c.args.back() << ": " << r.err;
    std::vector<int> got;
    for (const nlohmann::json& j : JsonLines(r.out)) got.push_back(j["entry"].get<int>());
    EXPECT_EQ(got, c.entries) << c.args[0] << " " << c.args.back();
  }
  // A record outside the base, bad values: usage errors.
  for (std::vector<std::string> bad : {std::vector<std::string>{"history", "13"},
                                       {"history", "--user-record", "99"},
                                       {"history", "--since", "yesterday"},
                                       {"history", "--field", "shoe_size"},
                                       {"history", "--format", "csv"},
                                       {"history", "--show", "9"},
                                       {"set", "4", "level=31", "--reason", ""}}) {
    Ran r = Torvex(bad);
    EXPECT_EQ(r.status, 1) << bad[1] << " " << bad.back() << ": " << r.out;
  }
  EXPECT_NE(Torvex({"history", "13"}).err.find("record 13 is outside the user base (12 records)"),
            std::string::npos);
}

// forget blanks the user and takes every old byte of his out of the journal
// and the backups, checked byte for byte; other users' entries still undo,
// and the forget itself cannot be undone.
TEST_F(CliTest, ForgetLeavesNoOldByteOfHim) {
  const int him = 9;  // record 10, Susan O'Brien
  ASSERT_EQ(
      Torvex({"set", "10", "city=Wichita Falls", "comment=call me on Sundays", "--reason", "per Susan"}).status, 0);
  ASSERT_EQ(Torvex({"change", "--record", "10", "--record", "8", "level", "set", "77", "--yes"}).status, 0);
  std::string base = UserBaseBytes();
  testutil::WriteFile(Path("USERBASE.BAK.20240101000000"), base);  // as purge keeps it
  ASSERT_EQ(chmod(Path("USERBASE.BAK.20240101000000").c_str(), 0640), 0);
  testutil::WriteFile(Path("USERBASE.BAK-PART"), base);  // as a purge stopped part way leaves it
  ASSERT_EQ(Torvex({"set", "10", "name=Susan Vale"}).status, 0);
  // His texts no other record holds: every one must be gone from every file.
  std::vector<std::string> his = {"Susan O'Brien", "Susan Vale", "Wichita Falls", "call me on Sundays"};
  for (size_t i = 0; i < RecordFieldCount; ++i) {
    const RecordField& f = RecordFields[i];
    std::string text(original.data() + size_t(him) * UserRecordSize + f.offset, f.size);
    text = text.substr(0, text.find('\0'));
    if (f.kind != FieldKind::Text || text.size() < 4) continue;
    std::string others =
        original.substr(0, size_t(him) * UserRecordSize) + original.substr((him + 1) * UserRecordSize);
    if (others.find(text) == std::string::npos) his.push_back(text);
  }
  ASSERT_GE(his.size(), 7u);  // alias, password and phone among them

  std::string before = UserBaseBytes();
  Ran preview = Torvex({"forget", "10"});
  EXPECT_EQ(preview.status, 3) << preview.err;
  EXPECT_NE(preview.out.find("this cannot be undone"), std::string::npos) << preview.out;
  EXPECT_NE(preview.out.find("USERBASE.BAK.20240101000000: his record blanked"), std::string::npos) << preview.out;
  EXPECT_EQ(UserBaseBytes(), before);

  // An entry another run is writing is left, and forget says so; run again, it finishes.
  int held = open(Path("JOURNAL/00000002.JNL").c_str(), O_RDONLY);
  ASSERT_EQ(LockRange(held, F_RDLCK, 0, 0, false), 0);
  Ran busy = Torvex({"forget", "Susan Vale", "--yes"});
  EXPECT_EQ(busy.status, 3) << busy.err;
  EXPECT_NE(busy.err.find("journal entries 2 are being written or undone by another run"), std::string::npos)
      << busy.err;
  close(held);
  Ran f = Torvex({"forget", "10", "--yes", "--reason", "asked by mail"});
  ASSERT_EQ(f.status, 0) << f.err;
  EXPECT_NE(f.out.find("This cannot be undone"), std::string::npos) << f.out;

  std::vector<std::string> files = {Path("USERBASE.DAT"), Path("USERBASE.BAK.20240101000000"),
                                    Path("USERBASE.BAK-PART")};
  for (const auto& e : std::filesystem::directory_iterator(Path("JOURNAL"))) files.push_back(e.path().string());
  ASSERT_EQ(files.size(), 3u + 5u);  // set, change, set, the forget that left entry 2, the forget
  for (const std::string& file : files) {
    std::string bytes = testutil::ReadFile(file);
    for (const std::string& text : his) EXPECT_EQ(bytes.find(text), std::string::npos) << file << ": " << text;
  }
  struct stat st;
  ASSERT_EQ(stat(Path("USERBASE.BAK.20240101000000").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  // His record: every text, date and time blank, Deleted set; the rest of the base as it was.
  std::string now = UserBaseBytes();
  UserRecord r;
  std::memcpy(&r, now.data() + size_t(him) * UserRecordSize, UserRecordSize);
  for (size_t i = 0; i < RecordFieldCount; ++i) {
    const RecordField& fl = RecordFields[i];
    if (fl.kind == FieldKind::Text || fl.kind == FieldKind::Date || fl.kind == FieldKind::Time) {
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(&r) + fl.offset, fl.size), std::string(fl.size, '\0'))
          << fl.name;
    }
  }
  EXPECT_TRUE(r.UserFlags & UfDeleted);
  EXPECT_EQ(r.Level, 77);
  EXPECT_EQ(now.substr(0, size_t(him) * UserRecordSize), before.substr(0, size_t(him) * UserRecordSize));
  EXPECT_EQ(now.substr((him + 1) * UserRecordSize), before.substr((him + 1) * UserRecordSize));
  // The backup: his record blanked alike, the others untouched.
  std::string backup = testutil::ReadFile(Path("USERBASE.BAK.20240101000000"));
  EXPECT_EQ(Record(backup, 7), Record(base, 7));
  EXPECT_EQ(backup[size_t(him) * UserRecordSize + offsetof(UserRecord, Name)], '\0');

  Ran h = Torvex({"history"});
  EXPECT_NE(h.out.find("forget 10 --yes: record 10 forgotten"), std::string::npos) << h.out;
  EXPECT_NE(h.out.find("change (its arguments taken out by a forget)"), std::string::npos) << h.out;
  // The change's other user still undoes; the forget does not.
  Ran u = Torvex({"undo", "2"});
  EXPECT_EQ(u.status, 0) << u.out << u.err;
  EXPECT_NE(u.out.find("1 record restored"), std::string::npos) << u.out;
  EXPECT_EQ(Record(UserBaseBytes(), 7), Record(original, 7));
  Ran no = Torvex({"undo", "5"});
  EXPECT_EQ(no.status, 1);
  EXPECT_NE(no.err.find("forget cannot be undone"), std::string::npos) << no.err;
  // A user on line is not forgotten.
  Ran online = Torvex({"forget", "1", "--yes"});
  EXPECT_EQ(online.status, 3) << online.err;
  EXPECT_NE(online.err.find("is on line: nothing was forgotten"), std::string::npos) << online.err;
}

// show --everything: his record, each entry that touched it with the fields
// old and new, and the messages addressed to him, as JSON lines.
TEST_F(CliTest, ShowEverythingStreamsWhatIsHeldOfHim) {
  ASSERT_EQ(Torvex({"set", "2", "city=Moose Jaw", "--reason", "new address"}).status, 0);
  ASSERT_EQ(Torvex({"set", "3", "city=Bern"}).status, 0);
  std::filesystem::create_directories(Path("MSGBASE"));
  std::string error;
  for (const char* to : {"Karen Whitfield", "Dwayne Porter", "KAREN WHITFIELD"})
    ASSERT_TRUE(MboxAppend(
        Path("MSGBASE/AREA0003.mbox"),
        MboxMessage("Sysop", to, "Welcome \xE9t\xE9", "From now on\r\nyou are validated.\r\n", 0), error))
        << error;
  Ran r = Torvex({"show", "2", "--everything"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<nlohmann::json> lines = JsonLines(r.out);
  ASSERT_EQ(lines.size(), 5u) << r.out;
  EXPECT_EQ(lines[0]["type"], "record");
  EXPECT_EQ(lines[0]["city"], "Moose Jaw");
  EXPECT_FALSE(lines[0].contains("password"));
  EXPECT_EQ(lines[1]["type"], "entry");
  EXPECT_EQ(lines[1]["reason"], "new address");
  EXPECT_EQ(lines[2]["field"], "city");
  EXPECT_EQ(lines[2]["old"], "Town 1");
  EXPECT_EQ(lines[2]["new"], "Moose Jaw");
  for (int i : {3, 4}) {
    EXPECT_EQ(lines[i]["type"], "message");
    EXPECT_EQ(lines[i]["area"], 3);
    EXPECT_EQ(lines[i]["subject"], "Welcome \u0398t\u0398");  // CP437 0xE9 is Theta
    EXPECT_EQ(lines[i]["text"], "From now on\nyou are validated.\n");
  }
  EXPECT_EQ(Torvex({"show", "2", "--everything", "--format", "csv"}).status, 1);
}

}  // namespace
