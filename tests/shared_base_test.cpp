// Many runs on one system directory: real processes (forked runs of the
// host, the built program) storing into one user base at once, and the
// journal that lets a sysop take a store back.
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>

#include "app/commands.h"
#include "app/options.h"
#include "editor/guard_box.h"
#include "global/global.h"
#include "harness.h"
#include "host/store/journal.h"
#include "input/keys.h"
#include "line.h"
#include "program.h"
#include "record/guard.h"
#include "vt.h"

namespace {

std::string NameOf(int n) { return "Member " + std::to_string(n); }

// A record whose every byte carries a pattern, so that a stray write shows.
UserRecord Member(int n) {
  UserRecord r;
  uint8_t* bytes = reinterpret_cast<uint8_t*>(&r);
  for (size_t i = 0; i < sizeof r; ++i) bytes[i] = uint8_t(i * 13 + n * 5 + 3);
  r.RecordNo = n;
  SetFieldText(r.Name, NameOf(n));
  r.UserFlags = UfAnsi;
  r.TbTimeBalance = 0;
  r.TimesCalled = 0;
  r.Level = 10;
  return r;
}

class SharedBaseTest : public HostFixture {
 protected:
  void SetUp() override {
    HostFixture::SetUp();
    settings.systemDir = dir;
  }
  void TearDown() override {
    for (pid_t p : children) {
      kill(p, SIGKILL);
      waitpid(p, nullptr, 0);
    }
    HostFixture::TearDown();
  }
  void MakeBase(int count) {
    std::string bytes;
    for (int n = 0; n < count; ++n) {
      UserRecord r = Member(n);
      bytes.append(reinterpret_cast<const char*>(&r), sizeof r);
    }
    testutil::WriteFile(Path("USERBASE.DAT"), bytes);
    original = bytes;
  }
  std::vector<UserRecord> Records() const {
    std::string bytes = UserBaseBytes();
    EXPECT_EQ(bytes.size() % UserRecordSize, 0u);
    std::vector<UserRecord> out(bytes.size() / UserRecordSize);
    std::memcpy(out.data(), bytes.data(), out.size() * UserRecordSize);
    return out;
  }
  // Runs fn in a child process on its own host over the same directory.
  pid_t Child(const std::function<void()>& fn) {
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
      std::string error;
      if (!Script::Start(settings, error)) _exit(90);
      Script::DiscardOutput(true);
      fn();
      Script::Stop();
      _exit(0);
    }
    children.push_back(pid);
    return pid;
  }
  // Waits for every child; each must have ended normally.
  void Join() {
    for (pid_t p : children) {
      int status = 0;
      ASSERT_EQ(waitpid(p, &status, 0), p);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    children.clear();
  }
  // The built program with arguments; its exit status and standard output.
  int Program(std::vector<std::string> args, std::string* out = nullptr) {
    const char* bin = testutil::ProgramPath();
    if (!bin) return -2;
    testutil::Launch how;
    how.args = {bin, "--system", dir};
    how.args.insert(how.args.end(), args.begin(), args.end());
    how.outFile = Path("program.out");
    testutil::Ran r = testutil::RunChild(how);
    if (out) *out = r.out;
    return r.status;
  }

  HostSettings settings;
  std::string original;
  std::vector<pid_t> children;
};

// Every record is whole: its name is the one its place was given.
void ExpectWhole(const std::vector<UserRecord>& records, size_t count) {
  ASSERT_EQ(records.size(), count);
  for (size_t n = 0; n < count; ++n) EXPECT_EQ(FieldText(records[n].Name), NameOf(int(n))) << n;
}

void IgnoreAllUsers() {
  FilterCriteria = FilterCriteriaState{};
  FilterCriteria.SexMode = IgnoreChoice;
  FilterCriteria.LogLevelMode = IgnoreChoice;
}

// A global change as its screens leave it: field key, mode, number.
void Pass(char key, ChangeModes mode, uint16_t number) {
  IgnoreAllUsers();
  GlobalChange = GlobalChangeState{};
  GlobalChange.FieldKey = key;
  GlobalChange.ChangeMode = mode;
  GlobalChange.NewNumber = number;
  Script::Type("\r");
  Script::Run(ApplyToMatchingUsers);
}

}  // namespace

TEST_F(SharedBaseTest, TwoRunsCreatingAtOnceMakeTwoRecordsEach) {
  MakeBase(5);
  constexpr int Each = 60;
  for (int run = 0; run < 2; ++run)
    Child([run] {
      for (int i = 0; i < Each; ++i) {
        UserRecord r{};
        SetFieldText(r.Name, "Run " + std::to_string(run) + " user " + std::to_string(i));
        if (!HostAppendUser(r)) _exit(91);
      }
    });
  Join();
  std::vector<UserRecord> records = Records();
  ASSERT_EQ(records.size(), 5u + 2 * Each);
  std::set<std::string> names;
  for (size_t n = 5; n < records.size(); ++n) {
    EXPECT_EQ(+records[n].RecordNo, int32_t(n));  // numbered by where it went
    names.insert(FieldText(records[n].Name));
  }
  EXPECT_EQ(names.size(), size_t(2 * Each));  // none lost, none twice
  EXPECT_TRUE(testutil::SameUserBase(UserBaseBytes().substr(0, original.size()), original));
}

// A run that started before others appended sees their users at its next command.
TEST_F(SharedBaseTest, NumUsersFollowsUsersAppendedByOthers) {
  MakeBase(3);
  StartWith(Records(), settings);
  Child([] {
    UserRecord r{};
    SetFieldText(r.Name, "Newcomer");
    HostAppendUser(r);
  });
  Join();
  EXPECT_EQ(NumUsers, 3);
  Script::Key(KeyLeft);  // from record 1 backwards: the last record as the file holds it now
  Run([] { RunEditor(); });
  EXPECT_EQ(NumUsers, 4);
  EXPECT_EQ(CurrentRecord, 3);
  EXPECT_EQ(FieldText(EditRecord.Name), "Newcomer");
  // C after that appends behind it, never over it.
  Script::Type("C");
  Run([] { RunEditor(); });
  EXPECT_EQ(NumUsers, 5);
  EXPECT_EQ(FieldText(Stored(3).Name), "Newcomer");
}

TEST_F(SharedBaseTest, TwoPassesAtOnceLoseNoChange) {
  MakeBase(600);
  constexpr int Passes = 15;
  for (int run = 0; run < 2; ++run)
    Child([] {
      for (int i = 0; i < Passes; ++i) Pass('1', ChangeModes::First, 1);  // time balance + 1
    });
  Join();
  std::vector<UserRecord> records = Records();
  ExpectWhole(records, 600);
  for (const UserRecord& r : records) EXPECT_EQ(+r.TbTimeBalance, 2 * Passes) << FieldText(r.Name);
}

// A BBS node that stores its caller's record with the record lock, while
// passes run: neither undoes the other.
TEST_F(SharedBaseTest, AnOutsideWriterAgainstAPass) {
  MakeBase(300);
  constexpr int Passes = 10, Writes = 3000;
  Child([] {
    for (int i = 0; i < Passes; ++i) Pass('1', ChangeModes::First, 1);
  });
  std::map<int, uint32_t> calls;
  int fd = open(Path("USERBASE.DAT").c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  for (int i = 0; i < Writes; ++i) {
    int n = (i * 7919) % 300;
    off_t at = off_t(n) * off_t(UserRecordSize);
    ASSERT_EQ(LockRange(fd, F_WRLCK, at, UserRecordSize, true), 0);
    UserRecord r;
    ASSERT_EQ(pread(fd, &r, sizeof r, at), ssize_t(sizeof r));
    ++r.TimesCalled;
    ASSERT_EQ(pwrite(fd, &r, sizeof r, at), ssize_t(sizeof r));
    LockRange(fd, F_UNLCK, at, UserRecordSize, true);
    ++calls[n];
  }
  close(fd);
  Join();
  std::vector<UserRecord> records = Records();
  ExpectWhole(records, 300);
  for (size_t n = 0; n < records.size(); ++n) {
    EXPECT_EQ(+records[n].TbTimeBalance, Passes) << n;
    EXPECT_EQ(+records[n].TimesCalled, calls[int(n)]) << n;
  }
}

// The editor's save against passes run meanwhile: the sysop's field goes
// onto the record as the passes left it, and the save's box says so.
TEST_F(SharedBaseTest, ASaveAgainstAPassKeepsBoth) {
  MakeBase(200);
  StartWith(Records(), settings);
  ASSERT_TRUE(ReadEditRecord(150));
  SetFieldText(EditRecord.City, "Lisbon");
  RecordModified = true;
  Child([] { Pass('1', ChangeModes::First, 7); });
  Child([] { Pass('A', ChangeModes::First, 99); });  // level 99, at the same time
  Join();
  Script::Type("S ");
  EXPECT_TRUE(Run([] { GuardRecord(); }));
  EXPECT_TRUE(Script::Idle());
  UserRecord r = Stored(150);
  EXPECT_EQ(FieldText(r.City), "Lisbon");
  EXPECT_EQ(+r.TbTimeBalance, 7);
  EXPECT_EQ(+r.Level, 99);
  EXPECT_TRUE(testutil::ScreenHas("Another writer changed this record meanwhile."));
  EXPECT_TRUE(testutil::ScreenHas("Its changes kept: level, tb_time_balance."));
  ExpectWhole(Records(), 200);

  // Saves in a loop while passes run in another process: no pass's change is lost.
  Child([] {
    for (int i = 0; i < 20; ++i) Pass('1', ChangeModes::First, 1);
  });
  for (int i = 0; i < 60; ++i) {
    ASSERT_TRUE(ReadEditRecord(150));
    SetFieldText(EditRecord.City, "City " + std::to_string(i));
    StoreEditRecord();
  }
  Join();
  r = Stored(150);
  EXPECT_EQ(FieldText(r.City), "City 59");
  EXPECT_EQ(+r.TbTimeBalance, 7 + 20);
}

// A change applied and undone: every byte of the user base is as before,
// and the undo is an entry of its own that can be undone in turn.
TEST_F(SharedBaseTest, AGlobalChangeUndoneByteForByte) {
  if (!testutil::ProgramPath()) GTEST_SKIP() << "TORVEX_BIN is not set";
  MakeBase(700);
  StartWith(Records(), settings);
  Pass('A', ChangeModes::First, 250);  // level 250 for everybody: every record changes
  std::string changed = UserBaseBytes();
  ASSERT_TRUE(changed != original);
  Script::Stop();
  std::vector<uint32_t> ids = JournalIds(dir);
  ASSERT_EQ(ids.size(), 1u);
  std::string out;
  EXPECT_EQ(Program({"history"}, &out), 0);
  EXPECT_NE(out.find("global change"), std::string::npos) << out;
  EXPECT_NE(out.find("    700  "), std::string::npos) << out;
  EXPECT_EQ(Program({"undo", std::to_string(ids[0])}, &out), 0) << out;
  EXPECT_NE(out.find("700 records restored"), std::string::npos) << out;
  EXPECT_TRUE(testutil::SameUserBase(UserBaseBytes(), original));
  // The undo can be undone: the change is back, byte for byte.
  ids = JournalIds(dir);
  ASSERT_EQ(ids.size(), 2u);
  EXPECT_EQ(Program({"undo", std::to_string(ids[1])}), 0);
  EXPECT_TRUE(testutil::SameUserBase(UserBaseBytes(), changed));
  // history RECORD shows only what touched that record, newest first.
  EXPECT_EQ(Program({"history", "3"}, &out), 0);
  size_t second = out.find("undo " + std::to_string(ids[0]));
  EXPECT_NE(out.find("undo " + std::to_string(ids[1])), std::string::npos) << out;
  EXPECT_LT(out.find("undo " + std::to_string(ids[1])), second) << out;
  EXPECT_NE(out.find("global change: level"), std::string::npos) << out;
  EXPECT_EQ(Program({"history", "0"}), 1);  // a usage error
  EXPECT_EQ(Program({"undo", "999"}), 1);   // no such entry: a bad value
}

// A record whose changed bytes someone else changed after the entry is left
// as it is, named, and the status says so; a record changed since in other
// fields gets the entry's bytes back and keeps the others.
TEST_F(SharedBaseTest, UndoLeavesRecordsChangedSince) {
  if (!testutil::ProgramPath()) GTEST_SKIP() << "TORVEX_BIN is not set";
  MakeBase(20);
  StartWith(Records(), settings);
  Pass('A', ChangeModes::First, 250);
  UserRecord since = Stored(4), called = Stored(5);
  since.Level = 77;  // a node's store after the pass
  called.TimesCalled = 77;
  std::string bytes = UserBaseBytes();
  bytes.replace(4 * UserRecordSize, UserRecordSize, reinterpret_cast<const char*>(&since), UserRecordSize);
  bytes.replace(5 * UserRecordSize, UserRecordSize, reinterpret_cast<const char*>(&called), UserRecordSize);
  Script::Stop();
  testutil::WriteFile(Path("USERBASE.DAT"), bytes);
  std::string out;
  EXPECT_EQ(Program({"undo", std::to_string(JournalIds(dir).back())}, &out), 5);
  EXPECT_NE(out.find("19 records restored"), std::string::npos) << out;
  EXPECT_NE(out.find("record 5 changed since (level): left as it is"), std::string::npos) << out;
  std::vector<UserRecord> records = Records();
  UserRecord back = Member(5);
  back.TimesCalled = 77;
  for (int n = 0; n < 20; ++n) {
    const void* want = n == 4   ? static_cast<const void*>(&since)
                       : n == 5 ? static_cast<const void*>(&back)
                                : static_cast<const void*>(original.data() + n * UserRecordSize);
    EXPECT_EQ(std::memcmp(&records[n], want, UserRecordSize), 0) << n;
  }
}

// kill -9 in the middle of a pass: no record is torn, the journal holds the
// part done, and its undo puts every record back. The pass's child says when
// its first batch is stored (the batch's lines are printed once it is) and
// waits there to be killed.
TEST_F(SharedBaseTest, KilledPassIsUndoneFromItsJournal) {
  if (!testutil::ProgramPath()) GTEST_SKIP() << "TORVEX_BIN is not set";
  constexpr int Users = 1000;  // a few batches
  MakeBase(Users);
  int stored[2], hold[2];
  ASSERT_EQ(pipe2(stored, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(hold, O_CLOEXEC), 0);
  pid_t pass = Child([&] {
    close(stored[0]);
    close(hold[1]);
    Pass('1', ChangeModes::First, 1);  // a whole pass first
    std::string sent;
    Script::OnWrite = [&](std::string_view bytes) {
      sent.append(bytes);
      if (sent.find(NameOf(0)) == std::string::npos) return;
      if (write(stored[1], "s", 1) != 1) _exit(93);
      char c;
      while (read(hold[0], &c, 1) != 0) {
      }
      _exit(94);  // the test ended without killing it
    };
    Pass('1', ChangeModes::First, 1);
  });
  close(stored[1]);
  close(hold[0]);
  char c = 0;
  ssize_t told = read(stored[0], &c, 1);
  kill(pass, SIGKILL);
  waitpid(pass, nullptr, 0);
  children.clear();
  close(stored[0]);
  close(hold[1]);
  ASSERT_EQ(told, 1) << "the pass ended before its first batch was stored";

  // The first batch holds the second pass's change, the rest the first's.
  std::vector<UserRecord> records = Records();
  ExpectWhole(records, Users);
  int done = 0;
  while (done < Users && records[size_t(done)].TbTimeBalance == 2) ++done;
  EXPECT_GT(done, 0);
  EXPECT_LT(done, Users);
  for (int n = done; n < Users; ++n) EXPECT_EQ(+records[size_t(n)].TbTimeBalance, 1) << n;

  // Newest entry first: the cut one, then the whole pass before it.
  std::vector<uint32_t> ids = JournalIds(dir);
  ASSERT_EQ(ids.size(), 2u);
  std::string out;
  EXPECT_EQ(Program({"undo", std::to_string(ids[1])}, &out), 0) << out;
  EXPECT_NE(out.find(std::to_string(done) + " records restored"), std::string::npos) << out;
  EXPECT_EQ(Program({"undo", std::to_string(ids[0])}, &out), 0) << out;
  EXPECT_NE(out.find(std::to_string(Users) + " records restored"), std::string::npos) << out;
  EXPECT_TRUE(testutil::SameUserBase(UserBaseBytes(), original));
}

namespace {

// undo ID as the program runs it, in this process.
int UndoHere(const std::string& dir, uint32_t id) {
  Options o;
  o.settings.systemDir = dir;
  o.command = {"undo", std::to_string(id)};
  return RunProgramCommand(o);
}

bool SetLevelTo(UserRecord& r, void* context) {
  r.Level = *static_cast<uint16_t*>(context);
  return true;
}

// The journal's bound for one test.
struct Bound {
  uint64_t was = JournalKeepBytes;
  explicit Bound(uint64_t bytes) { JournalKeepBytes = bytes; }
  ~Bound() { JournalKeepBytes = was; }
};

}  // namespace

// The journal keeps the newest entries within its bound.
TEST_F(SharedBaseTest, JournalKeepsTheNewestEntriesWithinItsBound) {
  MakeBase(3);
  StartWith(Records(), settings);
  ASSERT_TRUE(ReadEditRecord(1));
  EditRecord.Level = 1;
  StoreEditRecord();
  uint64_t size = testutil::ReadFile(JournalDir(dir) + "00000001.JNL").size();
  Bound bound(size * 10);
  for (int i = 1; i < 25; ++i) {
    ASSERT_TRUE(ReadEditRecord(1));
    EditRecord.Level = uint16_t(i + 1);
    StoreEditRecord();
  }
  std::vector<uint32_t> ids = JournalIds(dir);
  ASSERT_EQ(ids.size(), 10u);
  EXPECT_EQ(ids.front(), 16u);
  EXPECT_EQ(ids.back(), 25u);
  JournalEntry e;
  std::string error;
  ASSERT_TRUE(JournalLoad(dir, ids.back(), e, error)) << error;
  EXPECT_STREQ(e.head.Command, "save");
  ASSERT_EQ(e.records.size(), 1u);
  EXPECT_EQ(e.records[0].number, 1);
  JournalForEachRun(e.records[0].bytes, [](size_t offset, size_t length, const char* old, const char* now) {
    EXPECT_EQ(offset, offsetof(UserRecord, Level));
    ASSERT_EQ(length, 1u);
    EXPECT_EQ(old[0], 24);
    EXPECT_EQ(now[0], 25);
  });
  std::string out;
  Script::Stop();
  EXPECT_EQ(Program({"history"}, &out), 0);
  EXPECT_NE(out.find("the journal reaches back to entry 16 of "), std::string::npos) << out;
  EXPECT_NE(out.find("older entries were removed to keep it within"), std::string::npos) << out;
}

// An entry that another run is still writing is never removed to keep the
// journal within its bound, however small.
TEST_F(SharedBaseTest, AnEntryInProgressIsNeverPruned) {
  MakeBase(300);
  Bound bound(1);  // every entry but the newest is beyond it
  int ready[2], go[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(go), 0);
  Child([&] {
    uint16_t level = 99;
    HostBeginEntry("global change");
    if (HostUpdateUsers(0, 150, SetLevelTo, &level) != 150) _exit(1);
    char c = 'x';
    if (write(ready[1], &c, 1) != 1 || read(go[0], &c, 1) != 1) _exit(1);
    if (HostUpdateUsers(150, 150, SetLevelTo, &level) != 150) _exit(1);
    HostEndEntry();
  });
  char c;
  ASSERT_EQ(read(ready[0], &c, 1), 1);  // its first half is stored and journaled
  std::string error;
  ASSERT_TRUE(Script::Start(settings, error)) << error;
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(ReadEditRecord(200));
    EditRecord.TimesCalled = uint32_t(i + 1);
    StoreEditRecord();
  }
  std::vector<uint32_t> ids = JournalIds(dir);
  EXPECT_EQ(ids, (std::vector<uint32_t>{1, 4}));
  ASSERT_EQ(write(go[1], &c, 1), 1);
  Join();
  JournalEntry e;
  ASSERT_TRUE(JournalLoad(dir, 1, e, error)) << error;
  EXPECT_FALSE(e.cutShort);
  EXPECT_EQ(e.records.size(), 300u);
  for (int fd : {ready[0], ready[1], go[0], go[1]}) close(fd);
}

// An undo holds the entry it takes back: the entry it makes prunes others.
TEST_F(SharedBaseTest, AnUndoKeepsTheEntryItTakesBack) {
  MakeBase(5);
  StartWith(Records(), settings);
  for (int n : {1, 2}) {
    ASSERT_TRUE(ReadEditRecord(n));
    EditRecord.Level = 77;
    StoreEditRecord();
  }
  Script::Stop();
  Bound bound(1);
  EXPECT_EQ(UndoHere(dir, 1), 0);
  EXPECT_EQ(JournalIds(dir), (std::vector<uint32_t>{1, 3}));
  EXPECT_EQ(+Stored(1).Level, 10);
}

// A hundred passes over every user, then the undo of each from the newest
// to the oldest: every entry is there when its turn comes, and every byte of
// the base is back.
TEST_F(SharedBaseTest, AHundredPassesAndTheirUndosLoseNoEntry) {
  MakeBase(40);
  StartWith(Records(), settings);
  for (uint16_t pass = 0; pass < 100; ++pass) {
    uint16_t level = uint16_t(1000 + pass);
    HostBeginEntry("global change");
    ASSERT_EQ(HostUpdateUsers(0, 40, SetLevelTo, &level), 40);
    HostEndEntry();
  }
  Script::Stop();
  std::vector<uint32_t> ids = JournalIds(dir);
  ASSERT_EQ(ids.size(), 100u);
  for (auto it = ids.rbegin(); it != ids.rend(); ++it) ASSERT_EQ(UndoHere(dir, *it), 0) << *it;
  EXPECT_EQ(JournalIds(dir).size(), 200u);
  std::string now = UserBaseBytes();
  ASSERT_EQ(now.size(), original.size());
  auto differ = std::mismatch(now.begin(), now.end(), original.begin());
  EXPECT_EQ(differ.first, now.end()) << "record " << (differ.first - now.begin()) / UserRecordSize + 1;
}

namespace {

// The built program as a stdio door on a socket pair: the test holds the
// caller's end.
struct Door {
  pid_t pid = -1;
  int sock = -1;
  std::string shown;
  // What the caller's terminal shows: the door sends only what changed.
  std::unique_ptr<vt::Terminal> screen = std::make_unique<vt::Terminal>(80, 25);
  bool WaitFor(const std::string& text) {
    for (int i = 0; i < 100 && !Seen(text); ++i) {
      std::string got = testutil::Drain(sock, 100);
      shown += got;
      screen->FeedCp437(got);
    }
    return Seen(text);
  }
  bool Seen(const std::string& text) const { return shown.find(text) != std::string::npos || screen->Has(text); }
  // The exit status, waiting at most limitMs; -1 when it did not end so.
  int WaitEnd(int limitMs) {
    for (int waited = 0; waited < limitMs; waited += 20) {
      int status = 0;
      if (waitpid(pid, &status, WNOHANG) == pid) {
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      usleep(20000);
    }
    return -1;
  }
  ~Door() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (sock >= 0) close(sock);
  }
};

void Launch(Door& door, const std::string& dir, std::vector<std::string> args) {
  int doorEnd;
  ASSERT_TRUE(testutil::SocketPair(door.sock, doorEnd));
  testutil::Launch how;
  how.args = {testutil::ProgramPath(), "--system", dir, "--remote", "stdio"};
  how.args.insert(how.args.end(), args.begin(), args.end());
  how.in = how.out = doorEnd;
  how.errFile = "/dev/null";
  how.env = {"TMPDIR=" + dir};
  door.pid = testutil::StartChild(how);
  close(doorEnd);
}

}  // namespace

// The caller hangs up while a busy ONLINE.PRO is waited for (120 tries of a
// quarter second): the run ends at once, not after the retries.
TEST_F(SharedBaseTest, HangUpDuringABusyWaitEndsTheRun) {
  if (!testutil::ProgramPath()) GTEST_SKIP() << "TORVEX_BIN is not set";
  MakeBase(3);
  testutil::WriteFile(Path("ONLINE.PRO"), testutil::OnlineFile({"Somebody"}));
  int held = open(Path("ONLINE.PRO").c_str(), O_RDWR);
  ASSERT_EQ(LockRange(held, F_WRLCK, 0, 0, false), 0);  // a node writing the list
  Door door;
  Launch(door, dir, {});
  ASSERT_TRUE(door.WaitFor("Please Select")) << door.shown;
  ASSERT_EQ(write(door.sock, "u", 1), 1);
  ASSERT_TRUE(door.WaitFor("User Name.. " + NameOf(0))) << door.shown;  // the tags wait for the list
  close(door.sock);
  door.sock = -1;
  EXPECT_EQ(door.WaitEnd(10000), 0);  // well within the 30 seconds of retries
  close(held);
  EXPECT_TRUE(testutil::SameUserBase(UserBaseBytes(), original));
}

// A fatal file error ends the run with its message and a status that tells
// the BBS the door failed.
TEST_F(SharedBaseTest, FatalErrorExitsWithStatusFour) {
  if (!testutil::ProgramPath()) GTEST_SKIP() << "TORVEX_BIN is not set";
  MakeBase(3);
  ASSERT_EQ(symlink("ONLINE.PRO", Path("ONLINE.PRO").c_str()), 0);  // opens fail: ELOOP
  Door door;
  Launch(door, dir, {});
  ASSERT_TRUE(door.WaitFor("Please Select")) << door.shown;
  ASSERT_EQ(write(door.sock, "u", 1), 1);
  ASSERT_TRUE(door.WaitFor("Please inform the SysOp.")) << door.shown;
  ASSERT_EQ(write(door.sock, "\r", 1), 1);
  EXPECT_EQ(door.WaitEnd(10000), 4);
  // A normal end is 0, a base browsed with --read-only too; nothing is written.
  unlink(Path("ONLINE.PRO").c_str());
  Door browse;
  Launch(browse, dir, {"--read-only"});
  ASSERT_TRUE(browse.WaitFor("Please Select")) << browse.shown;
  ASSERT_EQ(write(browse.sock, "u", 1), 1);
  ASSERT_TRUE(browse.WaitFor("READ ONLY")) << browse.shown;
  ASSERT_EQ(write(browse.sock, "\r", 1), 1);
  ASSERT_TRUE(browse.WaitFor("Enter New Name")) << browse.shown;
  browse.shown.clear();
  ASSERT_EQ(write(browse.sock, "X\r", 2), 2);  // a changed name
  ASSERT_TRUE(browse.WaitFor("READ ONLY")) << browse.shown;
  ASSERT_EQ(write(browse.sock, "\x1b[C", 3), 3);  // Right
  ASSERT_TRUE(browse.WaitFor("ave Current Record")) << browse.shown;
  ASSERT_EQ(write(browse.sock, "s", 1), 1);
  ASSERT_TRUE(browse.WaitFor("open for reading only")) << browse.shown.substr(browse.shown.size() - 300);
  ASSERT_EQ(write(browse.sock, "\rqq", 3), 3);
  EXPECT_EQ(browse.WaitEnd(10000), 0);
  EXPECT_TRUE(testutil::SameUserBase(UserBaseBytes(), original));
  EXPECT_FALSE(testutil::Exists(Path("JOURNAL")));
}
