// The files TORVEX makes beside the user base, and the runs that replace the
// base: real processes (the built program, as a command and as a door over a
// socket pair) on a demo system directory owned by the BBS's own user.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <filesystem>

#include "app/demo.h"
#include "editor/flagdesc.h"
#include "harness.h"
#include "host/services/services.h"
#include "host/store/journal.h"
#include "host/store/userbase.h"
#include "line.h"
#include "program.h"
#include "vt.h"

namespace fs = std::filesystem;

namespace {

constexpr uid_t BbsUser = 4242;  // the BBS's own user and group: nobody of this system

using testutil::Ran;

// How a run is started: its standard input, the user it runs as (through
// setpriv, dropping root), and the file size it may write before the
// kernel stops it.
struct How {
  std::string input;
  bool asBbsUser = false;
  rlim_t fileLimit = RLIM_INFINITY;
  bool ignoreFileLimit = false;  // then a write past the limit fails as on a full disk
};

class SystemFilesTest : public DemoSystemFixture {
 protected:
  void SetUp() override {
    DemoSystemFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    sys = Path("sys");
    testutil::WriteFile(sys + "/ONLINE.PRO", "");  // nobody on line: purge may run
    base = sys + "/USERBASE.DAT";
  }
  void TearDown() override {
    if (door > 0) {
      kill(door, SIGKILL);
      waitpid(door, nullptr, 0);
    }
    if (sock >= 0) close(sock);
    HostFixture::TearDown();
  }

  // The argument vector: the program (behind setpriv when asked) and args.
  std::vector<std::string> Command(std::vector<std::string> args, bool asBbsUser) const {
    std::vector<std::string> all;
    if (asBbsUser) {
      std::string id = std::to_string(BbsUser);
      all = {"/usr/bin/setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups"};
    }
    all.insert(all.end(), {program, "--system", sys});
    all.insert(all.end(), args.begin(), args.end());
    return all;
  }
  Ran Torvex(const std::vector<std::string>& args, const How& how = {}) {
    testutil::Launch run;
    run.args = Command(args, how.asBbsUser);
    run.inFile = Path("stdin"), run.outFile = Path("stdout"), run.errFile = Path("stderr");
    testutil::WriteFile(run.inFile, how.input);
    run.env = {"LC_ALL=C.UTF-8"};
    run.noCore = true;
    run.fileLimit = how.fileLimit;
    run.ignoreFileLimit = how.ignoreFileLimit;
    return testutil::RunChild(run);
  }

  // The program as a stdio door on a socket pair, as a BBS starts it.
  void OpenDoor(bool asBbsUser = false) {
    StartDoor(asBbsUser);
    ASSERT_TRUE(WaitFor("Please Select")) << shown;
  }
  void StartDoor(bool asBbsUser = false) {
    int doorEnd;
    ASSERT_TRUE(testutil::SocketPair(sock, doorEnd));
    testutil::Launch run;
    run.args = Command({"--remote", "stdio"}, asBbsUser);
    run.in = run.out = doorEnd;
    run.errFile = Path("door.err");
    run.env = {"LC_ALL=C.UTF-8", "TMPDIR=" + Path("tmp")};
    door = testutil::StartChild(run);
    close(doorEnd);
    shown.clear();
    ASSERT_GT(door, 0);
  }
  void Send(const std::string& bytes) { ASSERT_EQ(write(sock, bytes.data(), bytes.size()), ssize_t(bytes.size())); }
  // Reads the caller's bytes until the caller's screen shows text (bounded).
  bool WaitFor(const std::string& text) {
    for (int i = 0; i < 100 && !screen.Has(text); ++i) {
      std::string got = testutil::Drain(sock, 100);
      shown += got;
      screen.FeedCp437(got);
    }
    return screen.Has(text);
  }
  // The door's exit status once the caller hung up (bounded).
  int CloseDoor() {
    close(sock);
    sock = -1;
    int status = 0;
    pid_t pid = door;
    door = -1;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // The first record's name gets an X at its end, and the record is left
  // with Right: the editor asks Save or Cancel.
  void EditFirstName() {
    Send("u\r");
    ASSERT_TRUE(WaitFor("Enter New Name")) << shown;
    Send("\x1b[KX\r");
    Send("\x1b[C");
    ASSERT_TRUE(WaitFor("ave Current Record")) << shown;
  }
  // The editor's save of the first record, and its way out.
  void EditorSave(bool asBbsUser) {
    OpenDoor(asBbsUser);
    EditFirstName();
    Send("s");
    ASSERT_TRUE(WaitFor("Record 2/")) << shown;
    Send("q");
    ASSERT_TRUE(WaitFor("Please Select")) << shown;
    Send("Q");
    EXPECT_EQ(CloseDoor(), 0) << testutil::ReadFile(Path("door.err"));
  }

  std::vector<std::string> Backups() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(sys))
      if (e.path().filename().string().rfind("USERBASE.BAK.", 0) == 0) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
  std::vector<std::string> Leftovers() const {
    std::vector<std::string> found;
    for (const char* name : {"USERBASE.DAT.NEW", "USERBASE.DAT.BAK-PART"})
      if (testutil::Exists(sys + "/" + name)) found.push_back(name);
    return found;
  }
  void SetFlags(int record, uint32_t flags) {
    std::string bytes = testutil::ReadFile(base);
    UserRecord r;
    std::memcpy(&r, bytes.data() + size_t(record) * UserRecordSize, UserRecordSize);
    r.UserFlags |= flags;
    std::memcpy(bytes.data() + size_t(record) * UserRecordSize, &r, UserRecordSize);
    testutil::WriteFile(base, bytes);
  }

  std::string sys, base, shown;
  vt::Terminal screen{80, 25};
  pid_t door = -1;
  int sock = -1;
};

std::string Stamp(time_t at) {
  tm local{};
  localtime_r(&at, &local);
  char text[32];
  strftime(text, sizeof text, "%Y%m%d%H%M%S", &local);
  return text;
}

// What stands under the system directory that is owned by another than the
// BBS's user, or more readable than the user base (mode 0640).
std::vector<std::string> Strays(const std::string& sys) {
  std::vector<std::string> strays;
  for (const auto& e : fs::recursive_directory_iterator(sys)) {
    struct stat st;
    lstat(e.path().c_str(), &st);
    mode_t allowed = S_ISDIR(st.st_mode) ? 0750 : 0640;
    if (st.st_uid != BbsUser || st.st_gid != BbsUser || (st.st_mode & 0777 & ~allowed) != 0) {
      char line[64];
      snprintf(line, sizeof line, " (%u:%u %03o)", unsigned(st.st_uid), unsigned(st.st_gid), st.st_mode & 0777);
      strays.push_back(e.path().string() + line);
    }
  }
  return strays;
}

// Waits (bounded) until /proc/locks shows a run waiting for a lock on the
// file with this inode.
bool AwaitWaiter(ino_t inode) {
  std::string needle = ":" + std::to_string(inode) + " ";
  for (int i = 0; i < 1000; ++i) {
    std::string table;
    testutil::ReadFile("/proc/locks").swap(table);
    for (size_t at = 0; (at = table.find("->", at)) != std::string::npos; ++at) {
      size_t end = table.find('\n', at);
      if (table.substr(at, end - at).find(needle) != std::string::npos) return true;
    }
    usleep(5000);  // /proc/locks gives no event to wait on
  }
  return false;
}

// The record number stored in a record is made wrong: check --repair has a
// fault to mend.
void Misnumber(const std::string& base, int record) {
  int fd = open(base.c_str(), O_WRONLY);
  int32_t wrong = 999;
  EXPECT_EQ(pwrite(fd, &wrong, sizeof wrong, off_t(record) * off_t(UserRecordSize)), ssize_t(sizeof wrong));
  close(fd);
}

}  // namespace

// Run as root, every store leaves the files as the BBS's own user needs them:
// his owner and group, no mode wider than the base's; and the same commands
// then work for him.
TEST_F(SystemFilesTest, EveryStoreAsRootLeavesFilesTheBbsUserOwns) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: only a run as root makes files for another user";
  if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "needs setpriv to run as the BBS's user";
  chmod(dir.c_str(), 0711);  // the BBS's user reaches the system directory
  for (const auto& e : fs::recursive_directory_iterator(sys)) {
    lchown(e.path().c_str(), BbsUser, BbsUser);
    chmod(e.path().c_str(), e.is_directory() ? 0750 : 0640);
  }
  chown(sys.c_str(), BbsUser, BbsUser);
  chmod(sys.c_str(), 0750);
  chown(Path("tmp").c_str(), BbsUser, BbsUser);
  for (bool asBbsUser : {false, true}) {
    SCOPED_TRACE(asBbsUser ? "as the BBS's user" : "as root");
    testutil::WriteFile(Path("add.csv"), "name,level\r\nNew Caller " + std::to_string(asBbsUser) + ",10\r\n");
    chmod(Path("add.csv").c_str(), 0644);
    struct Step {
      std::vector<std::string> args;
      std::string input;
    };
    // clang-format off
    const Step steps[] = {
        {{"set", "2", "city=Springfield"}, ""},
        {{"change", "--record", "3", "level", "set", "70", "--yes"}, ""},
        {{"import", "--yes", Path("add.csv")}, ""},
        {{"delete", "--record", "5", "--yes"}, ""},
        {{"password", "6"}, "secret\n"},
        {{"undo", "newest"}, ""},
        {{"purge", "--yes"}, ""},
        {{"check", "--repair"}, ""},
    };
    // clang-format on
    for (const Step& step : steps) {
      std::vector<std::string> args = step.args;
      if (args[1] == "newest") args[1] = std::to_string(JournalIds(sys).back());
      if (args[0] == "check") Misnumber(base, 3);  // a fault for the repair to mend
      Ran r = Torvex(args, How{step.input, asBbsUser});
      // The users the import added have no password: check reports them, and
      // that is no repair of its.
      int expected = args[0] == "check" ? ExitPartial : 0;
      EXPECT_EQ(r.status, expected) << args[0] << "\n" << r.out << r.err;
    }
    EditorSave(asBbsUser);
  }
  UserRecord first;
  std::memcpy(&first, testutil::ReadFile(base).data(), UserRecordSize);
  EXPECT_EQ(FieldText(first.Name), "Martin AshcroftXX");  // both saves stored
  // The host's own files beside the base: a posted message, the flag descriptions.
  fs::remove(sys + "/FLAGDESC.PB");
  HostSettings settings;
  settings.systemDir = sys;
  settings.tmpPath = Path("tmp");
  std::string error;
  ASSERT_TRUE(Script::Start(settings, error)) << error;
  testutil::WriteFile(Path("tmp/MSGTMP"), "Welcome aboard\r\n");
  ASSERT_TRUE(Run([] { HostPostMessage("Sysop", "New Caller", "Hello", 3, 1); }));
  Script::Type("CHello\r\r");
  ASSERT_TRUE(Run(EditFlagDescriptions));
  Script::Stop();

  for (const char* made : {"JOURNAL", "JOURNAL/00000001.JNL", "MSGBASE", "MSGBASE/AREA0003.mbox", "FLAGDESC.PB"})
    EXPECT_TRUE(testutil::Exists(sys + "/" + made)) << made;
  EXPECT_EQ(Backups().size(), 4u);  // a purge and a repair, twice
  std::vector<std::string> strays = Strays(sys);
  EXPECT_TRUE(strays.empty()) << ::testing::PrintToString(strays);
}

// A journal made before under wider modes than the base's has them narrowed
// by the next store, and its new entries take the base's.
TEST_F(SystemFilesTest, AWideJournalIsNarrowedByTheNextStore) {
  chmod(base.c_str(), 0644);
  ASSERT_EQ(Torvex({"set", "2", "city=Springfield"}).status, 0);
  std::string journal = sys + "/JOURNAL";
  chmod(journal.c_str(), 0755);
  chmod((journal + "/00000001.JNL").c_str(), 0644);
  chmod(base.c_str(), 0600);
  Ran r = Torvex({"set", "3", "city=Shelbyville"});
  ASSERT_EQ(r.status, 0) << r.err;
  struct stat st;
  ASSERT_EQ(stat(journal.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  for (const char* entry : {"/00000001.JNL", "/00000002.JNL"}) {
    ASSERT_EQ(stat((journal + entry).c_str(), &st), 0) << entry;
    EXPECT_EQ(st.st_mode & 0777, 0600u) << entry;
  }
}

// purge replaces the file: while any run has it open (an editor here, and a
// host in this process), it refuses and says how many; once they have ended
// it runs.
TEST_F(SystemFilesTest, PurgeWaitsForEveryRunToCloseTheBase) {
  std::string before = testutil::ReadFile(base);
  OpenDoor();
  HostSettings settings;
  settings.systemDir = sys;
  std::string error;
  ASSERT_TRUE(Script::Start(settings, error)) << error;
  for (int open : {2, 1}) {
    for (const char* command : {"purge", "check"}) {
      Ran r = Torvex({command, command[0] == 'p' ? "--yes" : "--repair"});
      EXPECT_EQ(r.status, 3) << command;
      size_t at = r.err.find(" run");
      int said = at == std::string::npos ? 0 : std::atoi(r.err.c_str() + r.err.rfind(' ', at - 1) + 1);
      EXPECT_EQ(said, open) << r.err;
      EXPECT_NE(r.err.find(said == 1 ? "1 run has it open" : " runs have it open"), std::string::npos) << r.err;
    }
    Script::Stop();
  }
  EXPECT_EQ(testutil::ReadFile(base), before);
  EXPECT_TRUE(Backups().empty());
  Ran preview = Torvex({"purge"});  // it only reads: the open run does not stop it
  EXPECT_NE(preview.out.find("1 users would be removed"), std::string::npos) << preview.err;
  Send("Q");
  EXPECT_EQ(CloseDoor(), 0);
  Ran r = Torvex({"purge", "--yes"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(testutil::ReadFile(base).size(), before.size() - UserRecordSize);
}

// A run that starts while a purge has the base alone waits for it, and then
// works on the file the purge put in its place, not on the old one.
TEST_F(SystemFilesTest, ARunStartedDuringAPurgeOpensTheNewFile) {
  std::string bytes = testutil::ReadFile(base);
  int held = open(base.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_EQ(UserBaseLockRun(held, F_WRLCK, false), 0);  // as a purge holds it
  struct stat st;
  fstat(held, &st);
  StartDoor();
  ASSERT_TRUE(AwaitWaiter(st.st_ino));
  std::memcpy(bytes.data() + offsetof(UserRecord, Name), "Morgan Ashcroft", 15);
  testutil::WriteFile(base + ".NEW", bytes);
  ASSERT_EQ(rename((base + ".NEW").c_str(), base.c_str()), 0);
  close(held);
  ASSERT_TRUE(WaitFor("Please Select")) << shown;
  Send("u");
  EXPECT_TRUE(WaitFor("User Name.. Morgan Ashcroft")) << shown;
}

// A run whose base was put out of its place (a copy put back over it, as an
// outside restore or a purge that did not wait would) stores nothing there
// and says why: the editor's save, and the host's append and update.
TEST_F(SystemFilesTest, AStoreIntoAReplacedBaseStoresNothing) {
  std::string before = testutil::ReadFile(base);
  OpenDoor();
  EditFirstName();
  testutil::WriteFile(base + ".COPY", before);
  ASSERT_EQ(rename((base + ".COPY").c_str(), base.c_str()), 0);
  Send("s");
  ASSERT_TRUE(WaitFor("could not be stored")) << shown;
  EXPECT_TRUE(WaitFor("the user base was replaced since")) << shown;
  CloseDoor();
  EXPECT_EQ(testutil::ReadFile(base), before);
  EXPECT_TRUE(JournalIds(sys).empty());  // no entry for a save that is nowhere

  struct Case {
    const char* name;
    bool remove;  // the base is gone rather than replaced
    const char* says;
  };
  for (const Case& c : {Case{"replaced", false, "was replaced since"}, Case{"gone", true, "is gone since"}}) {
    SCOPED_TRACE(c.name);
    testutil::WriteFile(base, before);
    HostSettings settings;
    settings.systemDir = sys;
    std::string error;
    ASSERT_TRUE(Script::Start(settings, error)) << error;
    fs::remove(base);
    if (!c.remove) testutil::WriteFile(base, before);
    UserRecord added = testutil::MakeUser(0, "Newcomer");
    bool appended = true, updated = true;
    Script::Type("\r\r");
    ASSERT_TRUE(Run([&] {
      appended = HostAppendUser(added);
      updated = HostUpdateUser(
          1, [](UserRecord& r, void*) { return r.Level = 7, true; }, nullptr);
    }));
    EXPECT_FALSE(appended);
    EXPECT_FALSE(updated);
    EXPECT_TRUE(testutil::ScreenHas(c.says));
    Script::Stop();
    EXPECT_EQ(testutil::ReadFile(base), c.remove ? "" : before);
    EXPECT_TRUE(JournalIds(sys).empty());
  }
}

// A purge stopped at its backup (killed by the kernel at a file size limit,
// or failing as on a full disk) leaves no file that looks like a backup and
// the base as it was; the next purge clears what a killed run left and
// makes a whole backup.
TEST_F(SystemFilesTest, AStoppedPurgeLeavesNoBackupThatLooksWhole) {
  std::string before = testutil::ReadFile(base);
  Ran killed = Torvex({"purge", "--yes"}, How{"", false, before.size() / 2});
  EXPECT_EQ(killed.signal, SIGXFSZ);
  Ran full = Torvex({"purge", "--yes"}, How{"", false, before.size() / 2, true});
  EXPECT_EQ(full.status, 4);
  EXPECT_NE(full.err.find("cannot write the backup copy"), std::string::npos) << full.err;
  EXPECT_TRUE(Backups().empty());
  EXPECT_TRUE(Leftovers().empty());  // the failed run cleared its own
  EXPECT_EQ(testutil::ReadFile(base), before);

  // What a kill leaves at either step.
  testutil::WriteFile(sys + "/USERBASE.DAT.BAK-PART", before.substr(0, 4096));
  testutil::WriteFile(sys + "/USERBASE.DAT.NEW", before.substr(0, 4096));
  Ran r = Torvex({"purge", "--yes"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("USERBASE.DAT.NEW, left by an earlier run"), std::string::npos) << r.out;
  EXPECT_TRUE(Leftovers().empty());
  ASSERT_EQ(Backups().size(), 1u);
  EXPECT_TRUE(testutil::ReadFile(sys + "/" + Backups()[0]) == before);
}

// Backups made within one second (or under a name an earlier one took) get
// names of their own; none is overwritten.
TEST_F(SystemFilesTest, PurgesInOneSecondKeepEveryBackup) {
  std::string before = testutil::ReadFile(base);
  time_t now = time(nullptr);
  std::vector<std::string> earlier;
  for (time_t at = now - 1; at <= now + 5; ++at) {
    earlier.push_back("USERBASE.BAK." + Stamp(at));
    testutil::WriteFile(sys + "/" + earlier.back(), "an earlier backup");
  }
  ASSERT_EQ(Torvex({"purge", "--yes"}).status, 0);
  ASSERT_EQ(Torvex({"delete", "--record", "3", "--yes"}).status, 0);
  std::string second = testutil::ReadFile(base);
  ASSERT_EQ(Torvex({"purge", "--yes"}).status, 0);
  std::vector<std::string> all = Backups();
  ASSERT_EQ(all.size(), earlier.size() + 2);
  int fromPurges = 0;
  for (const std::string& name : all) {
    std::string bytes = testutil::ReadFile(sys + "/" + name);
    if (std::find(earlier.begin(), earlier.end(), name) != earlier.end()) EXPECT_EQ(bytes, "an earlier backup");
    else fromPurges += bytes == before ? 1 : bytes == second ? 2 : 100;
  }
  EXPECT_EQ(fromPurges, 3);  // one backup of each base
}

// no_kill keeps a user from being removed, deleted or not; purge says so.
TEST_F(SystemFilesTest, PurgeKeepsUsersFlaggedNoKill) {
  SetFlags(23, UfNoKill);  // record 24, Old Account, is deleted
  Ran alone = Torvex({"purge", "--yes"});
  EXPECT_EQ(alone.status, 2);
  EXPECT_NE(alone.err.find("every deleted user is flagged no_kill (1 kept)"), std::string::npos) << alone.err;
  EXPECT_NE(alone.out.find("kept: record 24 (Old Account) is deleted but flagged no_kill"), std::string::npos);

  SetFlags(4, UfDeleted);  // record 5
  std::string before = testutil::ReadFile(base);
  Ran r = Torvex({"purge", "--yes"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("removed: record 5"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("1 deleted user is flagged no_kill: kept"), std::string::npos) << r.out;
  std::string now = testutil::ReadFile(base);
  ASSERT_EQ(now.size(), before.size() - UserRecordSize);
  UserRecord kept;
  std::memcpy(&kept, now.data() + 22 * UserRecordSize, UserRecordSize);  // moved up by one
  EXPECT_EQ(FieldText(kept.Name), "Old Account");
  EXPECT_EQ(kept.RecordNo, 22);
}
