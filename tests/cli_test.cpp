// The command line's commands, run as the built program on a user base that
// another program wrote (tests/cli_fixture.py), with users on line.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "global/global.h"
#include "harness.h"
#include "host/store/journal.h"

extern char** environ;

namespace {

struct Ran {
  int status = -1;
  std::string out, err;
};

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
    std::string in = Path("stdin"), out = Path("stdout"), err = Path("stderr");
    testutil::WriteFile(in, input);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> all = {testutil::ProgramPath()};
    if (system) all.insert(all.end(), {"--system", dir});
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    Ran r;
    pid_t pid;
    if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) == 0) {
      int ws;
      waitpid(pid, &ws, 0);
      if (WIFEXITED(ws)) r.status = WEXITSTATUS(ws);
    }
    posix_spawn_file_actions_destroy(&fa);
    r.out = testutil::ReadFile(out);
    r.err = testutil::ReadFile(err);
    return r;
  }

  std::string Record(const std::string& bytes, int n) const {
    return bytes.substr(size_t(n) * UserRecordSize, UserRecordSize);
  }

  std::string original;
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
    EXPECT_EQ(UserBaseBytes(), original) << format;
  }
  // A changed value is written onto the record; the bytes no field names stay.
  Ran e = Torvex({"export", "--format", "csv", "--record", "3"});
  std::string changed = e.out;
  size_t at = changed.find("Z\xC3\xBCrich");
  ASSERT_NE(at, std::string::npos) << changed;
  changed.replace(at, 7, "Gen\xC3\xA8ve");
  testutil::WriteFile(Path("one.csv"), changed);
  EXPECT_EQ(Torvex({"import", Path("one.csv")}).status, 3);  // a preview: refused without --yes
  EXPECT_EQ(UserBaseBytes(), original);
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
  EXPECT_EQ(UserBaseBytes(), original);
  // The password is never taken from a file; set refuses it too.
  testutil::WriteFile(Path("pw.jsonl"), "{\"record\": 2, \"password\": \"x\"}\n");
  Ran pw = Torvex({"import", "--yes", Path("pw.jsonl")});
  EXPECT_EQ(pw.status, 1);
  EXPECT_NE(pw.err.find("line 1, column password: the password is never imported"), std::string::npos) << pw.err;
  EXPECT_EQ(Torvex({"set", "2", "password=x"}).status, 1);
  EXPECT_EQ(UserBaseBytes(), original);
}

TEST_F(CliTest, AChangeIsPreviewedAppliedAndUndone) {
  // Levels of 20 or less: records 3, 4, 6, 7, 8, 10 and 12; record 1 is on line but level 65535.
  std::vector<std::string> change = {"change", "--level-max", "20", "level", "set", "25"};
  Ran preview = Torvex(change);
  EXPECT_EQ(preview.status, 3);
  EXPECT_NE(preview.out.find("record 4 (Dwayne Porter): level 20 -> 25"), std::string::npos) << preview.out;
  EXPECT_NE(preview.out.find("7 users would be changed"), std::string::npos) << preview.out;
  EXPECT_EQ(UserBaseBytes(), original);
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
  EXPECT_EQ(UserBaseBytes(), original);
}

TEST_F(CliTest, AUserOnLineIsSkippedAndReported) {
  // Richard Hollis (record 5) is on line as RICHARD HOLLIS; Dwayne Porter is not.
  Ran r = Torvex({"change", "--record", "4", "--record", "richard hollis", "comment", "set", "hello", "--yes"});
  EXPECT_EQ(r.status, 5) << r.err;
  EXPECT_NE(r.err.find("record 5 (Richard Hollis) is on line: skipped"), std::string::npos) << r.err;
  std::string now = UserBaseBytes();
  EXPECT_EQ(Record(now, 4), Record(original, 4));
  EXPECT_NE(Record(now, 3), Record(original, 3));
  // One user, on line: nothing done is a refusal.
  EXPECT_EQ(Torvex({"set", "5", "level=1"}).status, 3);
  EXPECT_EQ(Torvex({"password", "5"}, "newpass\n").status, 3);
  EXPECT_EQ(Record(UserBaseBytes(), 4), Record(original, 4));
  // purge renumbers records: never while anyone is on line.
  EXPECT_EQ(Torvex({"purge", "--yes"}).status, 3);
  EXPECT_EQ(UserBaseBytes(), now);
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
  EXPECT_EQ(UserBaseBytes(), original);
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

TEST_F(CliTest, PurgeRemovesDeletedUsersAfterABackupCopy) {
  testutil::WriteFile(Path("ONLINE.PRO"), "");
  Ran preview = Torvex({"purge"});
  EXPECT_EQ(preview.status, 3);
  EXPECT_NE(preview.out.find("removed: record 7 (Old Account)"), std::string::npos) << preview.out;
  // The renumbering is one line; --map writes every old and new number.
  EXPECT_NE(preview.out.find("4 records renumbered, from record 8 on (record 8 is now 7)"), std::string::npos)
      << preview.out;
  EXPECT_EQ(std::count(preview.out.begin(), preview.out.end(), '\n'), 4) << preview.out;
  EXPECT_EQ(UserBaseBytes(), original);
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
    EXPECT_EQ(Record(now, at), want) << at;
  }
  EXPECT_EQ(Torvex({"purge", "--yes"}).status, 2);  // nothing left to purge
}

}  // namespace
