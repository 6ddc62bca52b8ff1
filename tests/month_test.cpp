// A sysop's month from cron: inactive in its stages, expiring and digest,
// run as the built program on a system directory another program wrote
// (tests/month_fixture.py), with dates around the edges.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>

#include "harness.h"
#include "host/store/files.h"

extern char** environ;

namespace {

// status stays -1 when the program did not exit by itself, as after a signal, so it matches none
// of the exit codes the tests expect.
struct Ran {
  int status = -1;
  std::string out, err;
};

// The local date offset days from today as YYYY-MM-DD. The sum is made on whole calendar days, so
// month ends, leap years and clock changes need no care: from 2024-03-01 an offset of -1 gives
// 2024-02-29.
std::string Day(int offset) {
  using namespace std::chrono;
  time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  year_month_day ymd{sys_days(year_month_day(year(local.tm_year + 1900), month(unsigned(local.tm_mon + 1)),
                                             day(unsigned(local.tm_mday)))) +
                     days(offset)};
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", int(ymd.year()), unsigned(ymd.month()), unsigned(ymd.day()));
  return text;
}

// n counts from 0, so record 7 is n = 6, and bytes must hold at least n + 1 records. memcpy is
// used because a record inside a string need not be aligned for UserRecord.
UserRecord RecordOf(const std::string& bytes, int n) {
  UserRecord r{};
  std::memcpy(&r, bytes.data() + size_t(n) * UserRecordSize, UserRecordSize);
  return r;
}

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// A run goes from Start to Finish, or through Torvex, which does both. The runs of a test share
// the stdout and stderr files, so one run has to be finished before the next starts.
class MonthTest : public HostFixture {
 protected:
  void SetUp() override {
    HostFixture::SetUp();
    if (!testutil::ProgramPath()) GTEST_SKIP() << "TORVEX_BIN is not set";
    std::string script = (std::filesystem::path(__FILE__).parent_path() / "month_fixture.py").string();
    ASSERT_EQ(std::system(("python3 '" + script + "' '" + dir + "'").c_str()), 0);
    warned = Warned();
  }

  // Started with stdin from /dev/null (no terminal, as from cron); stderr to
  // a pipe when wanted, so that a test can wait for what it says.
  pid_t Start(const std::vector<std::string>& args, int* errPipe = nullptr) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, Path("stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int fds[2] = {-1, -1};
    if (errPipe) {
      // Both ends are closed on exec, but the copy that dup2 makes on descriptor 2 is not. The
      // file actions run in the child in the order added, so the copy has to come before the close
      // of fds[1].
      EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0);
      posix_spawn_file_actions_adddup2(&fa, fds[1], 2);
      posix_spawn_file_actions_addclose(&fa, fds[0]);
      posix_spawn_file_actions_addclose(&fa, fds[1]);
    } else {
      posix_spawn_file_actions_addopen(&fa, 2, Path("stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    std::vector<std::string> all = {testutil::ProgramPath(), "--system", dir};
    all.insert(all.end(), args.begin(), args.end());
    // argv holds pointers into the strings of all, so all must not grow after this and must live
    // until posix_spawn returns. The list ends with a null pointer.
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    EXPECT_EQ(posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&fa);
    if (errPipe) {
      // With the write end still open here, reading the pipe would not come to an end when the
      // program exits. The read end passes to the caller, who closes it.
      close(fds[1]);
      *errPipe = fds[0];
    }
    return pid;
  }
  // Waits for the program before reading its files, since they are complete only then. With stderr
  // on a pipe there may be no stderr file, and err stays empty.
  Ran Finish(pid_t pid) {
    Ran r;
    int ws = 0;
    waitpid(pid, &ws, 0);
    if (WIFEXITED(ws)) r.status = WEXITSTATUS(ws);
    r.out = testutil::ReadFile(Path("stdout"));
    if (testutil::Exists(Path("stderr"))) r.err = testutil::ReadFile(Path("stderr"));
    return r;
  }
  Ran Torvex(const std::vector<std::string>& args) { return Finish(Start(args)); }

  std::string Warned() const { return testutil::ReadFile(Path("TORVEX/WARNED.CSV")); }
  // Gives an empty text when the area has no file, so a test can compare it with "" to show that
  // nothing was posted. Area 3 is AREA0003.mbox.
  std::string Mbox(int area) const {
    char name[32];
    std::snprintf(name, sizeof name, "MSGBASE/AREA%04d.mbox", area);
    return testutil::Exists(Path(name)) ? testutil::ReadFile(Path(name)) : "";
  }

  std::string warned;  // WARNED.CSV as the fixture wrote it
};

// The line of one user in a report, or empty.
std::string LineOf(const std::string& out, const std::string& record) {
  // The blank and bracket keep "record 2" from meeting "record 21 (". When no line feed follows,
  // the line runs to the end of the text.
  size_t at = out.find(record + " (");
  if (at == std::string::npos) return "";
  return out.substr(at, out.find('\n', at) - at);
}

TEST_F(MonthTest, ReportMeetsTheEdgesAndSaysWhoWasLeftOut) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> lines;  // record, its line ("" when not met)
    std::string summary;
  };
  // The limit is 365 days and the day itself counts: a call at -365 is met, one at -364 is not. A
  // warning falls due after 30 days, so the one of Day(-10) waits until Day(20) and the one of
  // Day(-30) is due today. Level 100 and flag Z take out records 12 and 13, so 6 users become 4.
  const std::vector<Case> cases = {
      {{},
       {{"record 2", "record 2 (Called OnTheDay): last call " + Day(-365) + ", level 20, not warned; next: --warn"},
        {"record 3", ""},
        {"record 4", "record 4 (Never Called): never called (first call " + Day(-400) +
                         "), level 20, not warned; next: --warn"},
        {"record 5", ""},
        {"record 6", "record 6 (Warned Waiting): last call " + Day(-500) + ", level 20, warned " + Day(-10) +
                         "; next: --delete from " + Day(20)},
        {"record 7",
         "record 7 (Warned Due): last call " + Day(-500) + ", level 20, warned " + Day(-30) + "; next: --delete"},
        {"record 8", ""},
        {"record 11", ""},
        {"record 12", "record 12 (High Level): last call " + Day(-1000) + ", level 200, not warned; next: --warn"}},
       "6 users have not called for 365 days (last call on or before " + Day(-365) +
           "): 4 to warn, 1 warned, 1 to delete; left out: 1 deleted, 1 flagged no_kill, 1 on line\n"},
      {{"--exempt-level", "100", "--exempt-flags", "Z"},
       {{"record 12", ""}, {"record 13", ""}},
       "4 users have not called for 365 days (last call on or before " + Day(-365) +
           "): 2 to warn, 1 warned, 1 to delete; left out: 1 deleted, 1 flagged no_kill, 1 on line, 1 at an "
           "exempt level, 1 holding an exempt flag\n"},
      // Who will be met in 20 days: the waiting warning falls due on its day.
      {{"--as-of", "+20d"},
       {{"record 3", "record 3 (Called DayAfter): last call " + Day(-364) + ", level 20, not warned; next: --warn"},
        {"record 6", "record 6 (Warned Waiting): last call " + Day(-500) + ", level 20, warned " + Day(-10) +
                         "; next: --delete"}},
       ""},
      // A user who called after his warning is to be warned again.
      {{"--days", "40"},
       {{"record 8", "record 8 (Warned CalledAfter): last call " + Day(-50) + ", level 20, warned " + Day(-60) +
                         ", called since; next: --warn"}},
       ""},
      {{"--since", Day(-364)},
       {{"record 2", "record 2 (Called OnTheDay): last call " + Day(-365) + ", level 20, not warned; next: --warn"},
        {"record 3", ""}},
       ""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"inactive"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Ran r = Torvex(args);
    SCOPED_TRACE(testing::PrintToString(c.args));
    EXPECT_EQ(r.status, 0) << r.err;
    for (const auto& [record, line] : c.lines) EXPECT_EQ(LineOf(r.out, record), line) << r.out;
    if (!c.summary.empty()) {
      EXPECT_NE(r.out.find(c.summary), std::string::npos) << r.out;
    }
  }
  EXPECT_EQ(Warned(), warned);  // a report writes nothing
  EXPECT_FALSE(testutil::Exists(Path("MSGBASE")));
}

TEST_F(MonthTest, UsageErrorsAndRefusalsStoreNothing) {
  std::string before = UserBaseBytes();
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  // Status 1 is a mistake in the arguments, 3 a refusal because too many users are met. In the
  // last row a grace of 0 makes the warnings of records 6 and 7 due at once, which is above a
  // limit of 0.
  const std::vector<Case> cases = {
      {{"--warn", "--delete"}, 1, "exclude each other"},
      {{"--delete", "--as-of", "+10d", "--yes"}, 1, "--as-of"},
      {{"--days", "10", "--since", "2020-01-01"}, 1, "exclude each other"},
      {{"--yes"}, 1, "go with --warn or --delete"},
      {{"--days", "0"}, 1, "--days takes a number"},
      // Everyone but the sysop has been away a day: more than half the base.
      {{"--warn", "--days", "1", "--yes"}, 3, "more than half of the user base"},
      {{"--warn", "--days", "1", "--yes", "--max", "5"}, 3, "more than --max 5"},
      {{"--delete", "--grace", "0", "--max", "0", "--yes"}, 3, "more than --max 0"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"inactive"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Ran r = Torvex(args);
    SCOPED_TRACE(testing::PrintToString(c.args));
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
  EXPECT_TRUE(testutil::SameUserBase(UserBaseBytes(), before));
  EXPECT_EQ(Warned(), warned);
  // Area 1 takes the warnings when no --area is given, so its missing file shows that none was
  // posted.
  EXPECT_EQ(Mbox(1), "");
}

TEST_F(MonthTest, WarnPostsTheSysopsTextAndRecordsTheWarning) {
  testutil::WriteFile(Path("INACTIVE.TXT"), "To {name}: last call {last_call}; deleted on {delete_date}.\r\n");
  // The exemptions leave records 2 and 4 as the users to warn. Without --yes the run is a preview:
  // it ends with 3 and stores nothing.
  std::vector<std::string> args = {"inactive",       "--warn", "--exempt-level", "100",
                                   "--exempt-flags", "Z",      "--area",         "3"};
  Ran preview = Torvex(args);
  EXPECT_EQ(preview.status, 3) << preview.err;
  EXPECT_NE(preview.out.find("2 users would be warned (a message to area 3, deletion from " + Day(30) + ")"),
            std::string::npos)
      << preview.out;
  EXPECT_EQ(Mbox(3), "");
  EXPECT_EQ(Warned(), warned);

  args.push_back("--yes");
  Ran r = Torvex(args);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "record 2 (Called OnTheDay): warned\nrecord 4 (Never Called): warned\n2 users warned (messages to area "
            "3), recorded in " +
                dir + "/TORVEX/WARNED.CSV\n");
  std::string mbox = Mbox(3);
  EXPECT_EQ(Count(mbox, "\nSubject: Your account\n"), 2u) << mbox;
  EXPECT_NE(mbox.find("To Called OnTheDay: last call " + Day(-365) + "; deleted on " + Day(30) + "."),
            std::string::npos)
      << mbox;
  EXPECT_NE(mbox.find("To Never Called: last call never; deleted on " + Day(30) + "."), std::string::npos);
  // The fixture's warnings stay; the new ones are added in record order.
  std::string now = Warned();
  EXPECT_EQ(now.substr(0, now.find("\r\n")), "record,name,warned,last_date,last_time");
  // The search text runs over both new rows into the one of record 6, so it also proves their
  // order and that nothing stands between them. A user who has not called leaves last_date empty,
  // hence the two commas after the day of the warning.
  EXPECT_NE(now.find("\r\n2,Called OnTheDay," + Day(0) + "," + Day(-365) + ",10:30:01\r\n4,Never Called," + Day(0) +
                     ",,10:30:03\r\n6,Warned Waiting,"),
            std::string::npos)
      << now;
  for (const char* kept : {"\r\n7,Warned Due,", "\r\n8,Warned CalledAfter,", "\r\n11,Richard Hollis,"})
    EXPECT_NE(now.find(kept), std::string::npos) << kept;

  // Warned, they wait: nobody is warned twice.
  Ran again = Torvex(args);
  EXPECT_EQ(again.status, 2) << again.out << again.err;
  EXPECT_EQ(Count(Mbox(3), "\nSubject: Your account\n"), 2u);
}

TEST_F(MonthTest, ACallersNameActsNeitherOnTheTerminalNorOnTheText) {
  std::string base = UserBaseBytes();
  // The name carries an escape sequence that clears a terminal, a placeholder of the message text
  // and the byte \x9b, which is the cent sign in CP437 but opens a control sequence on some
  // terminals.
  const std::string evil = "Evil\x1b[2J{delete_date}\x9b";
  // Overwrites the name in the second record, 4 bytes in, with its closing zero byte. As many
  // bytes go as come, so the records behind it keep their places.
  base.replace(size_t(1) * UserRecordSize + 4, evil.size() + 1, evil + '\0');
  testutil::WriteFile(Path("USERBASE.DAT"), base);
  testutil::WriteFile(Path("INACTIVE.TXT"), "To {name}: deleted on {delete_date}.\r\n");
  Ran r = Torvex({"inactive", "--warn", "--exempt-level", "100", "--exempt-flags", "Z", "--yes"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The escape byte turns into ? and \x9b into the UTF-8 cent sign. The placeholder inside the
  // name stays as it is.
  EXPECT_NE(r.out.find("record 2 (Evil?[2J{delete_date}\xC2\xA2): warned\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
  // The placeholder in INACTIVE.TXT is filled in and the one brought by the name is not, so a
  // value put into the text is not searched for placeholders again.
  EXPECT_NE(Mbox(1).find("To Evil?[2J{delete_date}\xC2\xA2: deleted on " + Day(30) + "."), std::string::npos)
      << Mbox(1);
}

TEST_F(MonthTest, DeleteTakesOnlyTheDueAndUndoGivesEveryByteBack) {
  std::string before = UserBaseBytes();
  Ran preview = Torvex({"inactive", "--delete"});
  EXPECT_EQ(preview.status, 3) << preview.err;
  EXPECT_EQ(preview.out, "record 7 (Warned Due): last call " + Day(-500) + ", level 20, warned " + Day(-30) +
                             "; next: --delete\n1 user would be deleted; run again with --yes to delete them\n");
  EXPECT_TRUE(testutil::SameUserBase(UserBaseBytes(), before));

  // From cron: nothing on stdout.
  Ran r = Torvex({"inactive", "--delete", "--yes", "--quiet"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  std::string after = UserBaseBytes();
  // Deleting sets a flag and leaves the record where it is. Record 7, n = 6, is the one changed;
  // the other 29 must match byte for byte.
  for (int n = 0; n < 30; ++n) {
    UserRecord was = RecordOf(before, n), now = RecordOf(after, n);
    // The warned user on line (record 11) is due too, but never met.
    if (n == 6) EXPECT_EQ(now.UserFlags, was.UserFlags | UfDeleted);
    else EXPECT_EQ(std::memcmp(&was, &now, sizeof was), 0) << "record " << n + 1;
  }
  // The grace counts from the warning: a longer one meets nobody yet.
  EXPECT_EQ(Torvex({"inactive", "--delete", "--grace", "31"}).status, 2);

  Ran history = Torvex({"history"});
  EXPECT_NE(history.out.find("inactive --delete"), std::string::npos) << history.out;
  // The delete is the one run that stored something, so it is entry 1; the previews take no
  // number.
  Ran undo = Torvex({"undo", "1"});
  EXPECT_EQ(undo.status, 0) << undo.out << undo.err;
  EXPECT_TRUE(testutil::SameUserBase(UserBaseBytes(), before));
}

TEST_F(MonthTest, TwoRunsKeepEachOthersWarnings) {
  // Another run holds the lock of TORVEX/ and records a warning meanwhile.
  int lock = open(Path("TORVEX/LOCK").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(LockRange(lock, F_WRLCK, 0, 0, false), 0);
  int err = -1;
  pid_t pid = Start({"inactive", "--warn", "--exempt-level", "100", "--exempt-flags", "Z", "--yes"}, &err);
  std::string said;
  // Reads until the program says that it waits, which proves it has reached the lock. When Drain
  // brings nothing more the loop ends, and the check below fails instead of the test hanging.
  while (said.find("waiting for it") == std::string::npos) {
    std::string more = testutil::Drain(err, 10000);
    if (more.empty()) break;
    said += more;
  }
  EXPECT_NE(said.find("waiting for it"), std::string::npos) << said;
  // Written while the program waits. Had it read WARNED.CSV before getting the lock, it would now
  // write its own rows over this one and record 22 would be lost.
  testutil::WriteFile(Path("TORVEX/WARNED.CSV"),
                      warned + "22,Filler 1," + Day(0) + "," + Day(-1) + ",10:30:21\r\n");
  // Closing gives the lock up, and has to come before Finish, which would otherwise wait for a
  // program that waits for this lock.
  close(lock);
  Ran r = Finish(pid);
  close(err);
  EXPECT_EQ(r.status, 0) << r.out;
  std::string now = Warned();
  for (const char* row : {"\r\n2,Called OnTheDay,", "\r\n4,Never Called,", "\r\n22,Filler 1,"})
    EXPECT_NE(now.find(row), std::string::npos) << row << "\n" << now;
}

TEST_F(MonthTest, FilesMadeInTheSystemDirectoryTakeTheUserBasesMode) {
  std::filesystem::remove_all(Path("TORVEX"));
  ASSERT_EQ(chmod(Path("USERBASE.DAT").c_str(), 0640), 0);
  Ran r = Torvex({"inactive", "--warn", "--exempt-level", "100", "--exempt-flags", "Z", "--yes"});
  ASSERT_EQ(r.status, 0) << r.err;
  struct stat st;
  ASSERT_EQ(stat(Path("TORVEX").c_str(), &st), 0);
  // The directory takes the mode of USERBASE.DAT with x added wherever r is set: 0640 gives 0750.
  // The mask cuts off the file type bits.
  EXPECT_EQ(st.st_mode & 07777, 0750u);
  for (const char* file : {"TORVEX/WARNED.CSV", "TORVEX/LOCK", "MSGBASE/AREA0001.mbox"}) {
    ASSERT_EQ(stat(Path(file).c_str(), &st), 0) << file;
    EXPECT_EQ(st.st_mode & 07777, 0640u) << file;
  }
  EXPECT_FALSE(testutil::Exists(Path("TORVEX/WARNED.CSV.NEW")));
}

TEST_F(MonthTest, ExpiringSaysWhatTheBbsWillDo) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;
  };
  const std::string soon =
      "record 14 (Expires Soon) on " + Day(5) + ": level 20 becomes 10, flags on B, flags off C\n";
  const std::string later =
      "record 15 (Expires Later) on " + Day(20) + ": level 20 becomes 5, flags on none, flags off none\n";
  // Record 14 expires on day 5 and record 15 on day 20. Without --within the run looks 30 days
  // ahead and meets both; 7 days meet the first, and 4 meet nobody, which gives status 2 and no
  // output. In jsonl each flag has its own place among 32, so B is the second character.
  const std::vector<Case> cases = {
      {{"--format", "table"}, 0, soon + later + "2 users expire from " + Day(0) + " to " + Day(30) + "\n"},
      {{"--within", "7", "--format", "table"}, 0, soon + "1 user expires from " + Day(0) + " to " + Day(7) + "\n"},
      {{"--within", "4"}, 2, ""},
      {{"--within", "7", "--format", "jsonl"},
       0,
       "{\"record\":14,\"name\":\"Expires Soon\",\"exp_date\":\"" + Day(5) +
           "\",\"level\":20,\"exp_level\":10,\"access_flags\":\"--------------------------------\",\"exp_flags_"
           "on\":"
           "\"-B------------------------------\",\"exp_flags_off\":\"--C-----------------------------\"}\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"expiring"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Ran r = Torvex(args);
    SCOPED_TRACE(testing::PrintToString(c.args));
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.out, c.out);
  }
}

TEST_F(MonthTest, DigestRemembersTheLastAndPostsOneMessage) {
  Ran first = Torvex({"digest"});
  ASSERT_EQ(first.status, 0) << first.err;
  for (const std::string& part : {
           std::string("Users added: this is the first digest"),
           "Users who expire in the next 7 days: 1\n  record 14 (Expires Soon) on " + Day(5),
           std::string("Inactive users: 6 users have not called for 365 days"),
           "  record 7 (Warned Due): last call " + Day(-500) + ", level 20, warned " + Day(-30) +
               "; next: --delete\n",
           std::string("What check finds: 2 problems (torvex check says more)\n  record 21: no password\n"
                       "  access flag Z is set but FLAGDESC.PB gives it no name\n"),
           std::string(
               "Likely duplicate accounts: 2\n"
               "  records 17 (Jurgen Muller) and 18 (J\xC3\xBCrgen M\xC3\xBCller): the same phone 5550100100\n"
               "  records 19 (Anna Petrova) and 20 (Ann Petrov): the same birth date 1970-05-05\n"),
       })
    EXPECT_NE(first.out.find(part), std::string::npos) << part << "\n---\n" << first.out;
  EXPECT_EQ(first.out.find("Bob Other)"), std::string::npos);  // same birth date, another name

  // A user added since, then the digest posted as one message.
  std::string base = UserBaseBytes();
  // The new user is a copy of the last record, from which the first call at Day(-900) comes.
  // RecordNo counts from 0, so the 31st record holds 30.
  UserRecord added = RecordOf(base, 29);
  added.RecordNo = 30;
  std::strcpy(added.Name, "Newly Added");
  base.append(reinterpret_cast<const char*>(&added), sizeof added);
  testutil::WriteFile(Path("USERBASE.DAT"), base);
  Ran posted = Torvex({"digest", "--post", "5"});
  ASSERT_EQ(posted.status, 0) << posted.err;
  EXPECT_EQ(posted.out, "digest posted to area 5\n");
  std::string mbox = Mbox(5);
  EXPECT_EQ(Count(mbox, "\nSubject: TORVEX digest " + Day(0) + "\n"), 1u) << mbox;
  EXPECT_NE(mbox.find("Users added since the last digest ("), std::string::npos) << mbox;
  // The first digest stored a count of 30, and the base now holds 31, so record 31 is the one
  // added.
  EXPECT_NE(mbox.find(", 30 records): 1\n  record 31 (Newly Added), first call " + Day(-900)), std::string::npos)
      << mbox;
  EXPECT_EQ(testutil::ReadFile(Path("TORVEX/DIGEST.CSV")).substr(0, 14), "time,records\r\n");
}

}  // namespace
