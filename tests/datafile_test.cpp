// Shared data files: missing files, busy files waited for, locks that every
// open file respects, names found without regard to case.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "harness.h"
#include "record/datafile.h"

namespace {

// Another node's hold on the file: a lock of its own open file description.
int HoldLock(const std::string& path, short type) {
  // A write lock needs a descriptor open for writing and a read lock one open for reading, so the
  // open mode follows the lock type; with the wrong mode fcntl would refuse the lock.
  int fd = open(path.c_str(), type == F_RDLCK ? O_RDONLY : O_RDWR);
  EXPECT_GE(fd, 0);
  // The zeroed fields matter: an open file description lock requires l_pid to be 0, and start 0
  // with length 0 covers the whole file, however far it grows.
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  EXPECT_EQ(fcntl(fd, F_OFD_SETLK, &fl), 0);
  // The lock lives as long as this descriptor, so it goes back open and the caller frees the file
  // by closing it.
  return fd;
}

// The lock that a new opener of PATH would run into (F_UNLCK for none).
short LockSeenBy(const std::string& path, short wanted) {
  int fd = open(path.c_str(), O_RDWR);
  struct flock fl {};
  fl.l_type = wanted;
  fl.l_whence = SEEK_SET;
  // The query sets no lock. It either turns l_type into F_UNLCK or overwrites it with the lock in
  // the way, so asking for F_WRLCK finds readers and writers while asking for F_RDLCK finds only a
  // writer. The fresh descriptor makes locks held by this same process count as foreign.
  EXPECT_EQ(fcntl(fd, F_OFD_GETLK, &fl), 0);
  close(fd);
  return fl.l_type;
}

const char* const OpenMessageTail = "Please inform the SysOp.";

}  // namespace

class DataFileTest : public HostFixture {
 protected:
  void SetUp() override {
    HostFixture::SetUp();
    StartWith({testutil::MakeUser(0, "Sysop")});
    testutil::WriteFile(Path("TEMPLATE.PB"), std::string(286, 'T'));
  }
  // The open failure's message, as it stands on the screen.
  void ExpectOpenMessage(const std::string& name) {
    // The fixed words before the name take 20 columns and the full stop one more, hence the width
    // built from the name's length.
    EXPECT_EQ(At(1, 2, 20 + int(name.size()) + 1), "Fatal error opening " + name + ".");
    EXPECT_EQ(At(1, 3, 24), OpenMessageTail);
    EXPECT_EQ(At(1, 4, 35), "Press [Enter] to return to the BBS.");
    EXPECT_EQ(ScreenAttr(7, 4), 0x0E);  // "[" in colour 3
    EXPECT_EQ(ScreenAttr(8, 4), 0x0B);  // "Enter" in colour 1
    EXPECT_EQ(ScreenAttr(15, 4), 0x07);
  }
};

TEST_F(DataFileTest, MissingFileOrDirectoryGivesZeroAtOnce) {
  struct Case {
    std::string name;
    uint8_t mode;
  } cases[] = {
      {"NONE.PB", ReadShared},
      {"NONE.PB", WriteExclusive},
      {"NODIR/TEMPLATE.PB", ReadShared},
      {"NODIR/FLAGDESC.PB", WriteExclusive | CreateIfMissing},  // no directory is made
      {"TEMPLATE.PB/X", ReadShared},                            // a file in the path
  };
  for (const auto& c : cases) {
    // Starting at -1 proves that the 0 checked below came from the call.
    int h = -1;
    EXPECT_TRUE(Run([&] { h = OpenDataFile(Path(c.name).c_str(), c.mode); })) << c.name;
    EXPECT_EQ(h, 0) << c.name;
  }
  EXPECT_EQ(Script::DelayCount(), 0);
  EXPECT_EQ(Script::Output(), "");
  EXPECT_FALSE(std::filesystem::exists(Path("NODIR")));
}

// The three cases are the pairs that conflict: a writer against a reader, a reader against a
// writer, and two writers. Two readers share the file and are tested further down.
TEST_F(DataFileTest, BusyFileIsTried120TimesThenEndsTheRun) {
  struct Case {
    short held;
    uint8_t mode;
  } cases[] = {{F_WRLCK, ReadShared}, {F_RDLCK, WriteExclusive}, {F_WRLCK, WriteExclusive}};
  for (const auto& c : cases) {
    // Each case needs a fresh script, because the delay count and the output are checked per case
    // and must not add up over the loop.
    StartWith({testutil::MakeUser(0, "Sysop")});
    std::string name = Path("TEMPLATE.PB");
    int holder = HoldLock(name, c.held);
    bool shownEarly = false;
    Script::OnDelay = [&](uint32_t) { shownEarly |= Script::Output().find("Fatal") != std::string::npos; };
    // Enter is queued beforehand because the failure message waits for it; the Idle check below
    // then shows that it was taken.
    Script::Type("\r");
    EXPECT_FALSE(Run([&] { OpenDataFile(name.c_str(), c.mode); }));
    EXPECT_EQ(Script::DelayCount(), 120);
    // 120 waits of 250 each make 30000 in total, so both the number of tries and the pause between
    // them are fixed here.
    EXPECT_EQ(Script::DelayTotal(), 120u * 250u);
    EXPECT_FALSE(shownEarly);
    EXPECT_TRUE(Script::Idle());  // the message waited for Enter
    ExpectOpenMessage(name);
    close(holder);
  }
}

TEST_F(DataFileTest, FileFreedDuringTheWaitOpensOnTheNextTry) {
  std::string name = Path("TEMPLATE.PB");
  int holder = HoldLock(name, F_WRLCK);
  Script::OnDelay = [&](uint32_t) {
    // Closing the holder drops its lock during the third wait. The fourth try then succeeds, which
    // is why the count stays at 3.
    if (Script::DelayCount() == 3) close(holder);
  };
  int h = 0;
  EXPECT_TRUE(Run([&] { h = OpenDataFile(name.c_str(), ReadShared); }));
  EXPECT_GT(h, 0);
  EXPECT_EQ(Script::DelayCount(), 3);
  EXPECT_EQ(Script::Output(), "");  // the caller never learns of the wait
  char buf[4] = {};
  EXPECT_EQ(pread(h, buf, 3, 0), 3);
  EXPECT_STREQ(buf, "TTT");
  CloseDataFile(h);
}

TEST_F(DataFileTest, ReadersShareAndKeepWritersOut) {
  std::string name = Path("TEMPLATE.PB");
  int a = OpenDataFile(name.c_str(), ReadShared);
  int b = OpenDataFile(name.c_str(), ReadShared);
  EXPECT_GT(a, 0);
  EXPECT_GT(b, 0);
  EXPECT_NE(a, b);
  EXPECT_EQ(Script::DelayCount(), 0);
  EXPECT_EQ(LockSeenBy(name, F_WRLCK), F_RDLCK);
  EXPECT_EQ(LockSeenBy(name, F_RDLCK), F_UNLCK);
  CloseDataFile(a);
  CloseDataFile(b);
  EXPECT_EQ(LockSeenBy(name, F_WRLCK), F_UNLCK);

  int w = OpenDataFile(name.c_str(), WriteExclusive);
  EXPECT_GT(w, 0);
  EXPECT_EQ(LockSeenBy(name, F_RDLCK), F_WRLCK);
  CloseDataFile(w);
  EXPECT_EQ(Script::DelayCount(), 0);
}

TEST_F(DataFileTest, ClosingAnotherDescriptorKeepsTheLock) {
  std::string name = Path("TEMPLATE.PB");
  int h = OpenDataFile(name.c_str(), WriteExclusive);
  ASSERT_GT(h, 0);
  // Traditional POSIX record locks vanish when the process closes any descriptor of the file. This
  // open and close would drop such a lock, while one tied to the open file description stays.
  close(open(name.c_str(), O_RDONLY));  // a process-wide lock would be gone now
  EXPECT_EQ(LockSeenBy(name, F_RDLCK), F_WRLCK);
  CloseDataFile(h);
}

TEST_F(DataFileTest, NameDifferingInCaseIsFound) {
  // The fixture's own file has to go first, or the exact name would match and no search without
  // regard to case would be tested.
  std::filesystem::remove(Path("TEMPLATE.PB"));
  testutil::WriteFile(Path("Template.pb"), "lower");
  int h = OpenDataFile(Path("TEMPLATE.PB").c_str(), ReadShared);
  ASSERT_GT(h, 0);
  char buf[6] = {};
  EXPECT_EQ(pread(h, buf, 5, 0), 5);
  EXPECT_STREQ(buf, "lower");
  CloseDataFile(h);
  // Only the case may differ.
  EXPECT_EQ(OpenDataFile(Path("TEMPLATE.P").c_str(), ReadShared), 0);
}

TEST_F(DataFileTest, WriterCreatesOnlyWhenAskedAndNeverTruncates) {
  std::string name = Path("FLAGDESC.PB");
  EXPECT_EQ(OpenDataFile(name.c_str(), WriteExclusive), 0);
  EXPECT_FALSE(std::filesystem::exists(name));

  int h = OpenDataFile(name.c_str(), WriteExclusive | CreateIfMissing);
  ASSERT_GT(h, 0);
  EXPECT_EQ(LockSeenBy(name, F_RDLCK), F_WRLCK);
  EXPECT_EQ(pwrite(h, "abcdef", 6, 0), 6);
  CloseDataFile(h);
  struct stat st;
  ASSERT_EQ(stat(name.c_str(), &st), 0);
  // Only the owner's bits and the execute bits are checked, since the umask may take away rights
  // of group and others.
  EXPECT_EQ(st.st_mode & 0600, 0600);
  EXPECT_EQ(st.st_mode & 0111, 0);

  h = OpenDataFile(name.c_str(), WriteExclusive | CreateIfMissing);
  ASSERT_GT(h, 0);
  EXPECT_EQ(testutil::ReadFile(name), "abcdef");  // the old bytes stay until rewritten
  CloseDataFile(h);
}

TEST_F(DataFileTest, HandleIsNeverZero) {
  int saved = dup(0);
  ASSERT_GE(saved, 0);
  // With descriptor 0 free, the next open gets 0, the lowest free number, which callers would take
  // for "no file".
  close(0);
  int h = OpenDataFile(Path("TEMPLATE.PB").c_str(), ReadShared);
  // Both values are read before stdin is restored, as dup2 fills descriptor 0 again and would hide
  // whether the opener had left it free.
  bool zeroFree = fcntl(0, F_GETFD) == -1;
  int flags = h > 0 ? fcntl(h, F_GETFD) : 0;
  dup2(saved, 0);
  close(saved);
  EXPECT_GE(h, 3);
  EXPECT_TRUE(zeroFree);
  EXPECT_TRUE(flags & FD_CLOEXEC);
  EXPECT_EQ(LockSeenBy(Path("TEMPLATE.PB"), F_WRLCK), F_RDLCK);
  CloseDataFile(h);
}

TEST_F(DataFileTest, CloseFailureEndsTheRun) {
  int stdinFlags = fcntl(0, F_GETFD);
  for (int bad : {0, 999}) {
    StartWith({testutil::MakeUser(0, "Sysop")});
    EXPECT_FALSE(Run([&] { CloseDataFile(bad); })) << bad;
    EXPECT_EQ(Row(1).substr(0, 62), "Fatal error closing a file.  Press ENTER to return to the BBS.");
  }
  EXPECT_EQ(fcntl(0, F_GETFD), stdinFlags);  // "no file" never closes stdin
}

TEST(TimesSettledTest, LaterWritesMustShowInTheTimes) {
  const timespec now{1000, 500'000'000};
  struct Case {
    timespec mtime, ctime;
    bool settled;
  } cases[] = {
      {{1000, 450'000'000}, {1000, 450'000'000}, false},  // written 50 ms ago
      {{1000, 300'000'000}, {1000, 300'000'000}, true},   // 200 ms ago
      {{990, 1}, {1000, 450'000'000}, false},             // its status just changed
      {{1001, 7}, {1001, 7}, false},                      // times ahead of the clock
      // whole seconds: the time may stand still for two seconds
      {{999, 0}, {999, 0}, false},
      {{998, 0}, {999, 123}, false},
      {{997, 0}, {997, 0}, true},
  };
  for (const auto& c : cases) {
    // All other fields stay zero, so the verdict can rest only on the two times. With the clock at
    // 1000.5 s, a stamp of 1000.3 s is settled after 200 ms, but the whole second 999 is not after
    // 1.5 s.
    struct stat st {};
    st.st_mtim = c.mtime;
    st.st_ctim = c.ctime;
    EXPECT_EQ(TimesSettled(st, now), c.settled) << c.mtime.tv_sec << "." << c.mtime.tv_nsec;
  }
}

// Root opens any file, so the refusal is met as an ordinary user.
TEST_F(DataFileTest, PermissionDeniedEndsTheRunAtOnce) {
  std::string name = Path("TEMPLATE.PB");
  chmod(name.c_str(), 0);
  // Unflushed stdio text would be copied into the child by fork and could be printed twice.
  fflush(nullptr);
  // Giving up root cannot be undone within a process, so a child does it and the parent keeps its
  // rights for the tests that follow.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The group goes first, because after setuid the process may no longer change it. Status 2
    // tells a failed switch of user from a failed check, which gives 1.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
    Script::Type("\r");
    bool ended = !Run([&] { OpenDataFile(name.c_str(), ReadShared); });
    bool shown = At(1, 2, 21 + int(name.size())) == "Fatal error opening " + name + "." &&
                 At(1, 4, 35) == "Press [Enter] to return to the BBS.";
    // _exit leaves without destructors or exit handlers, so the child never tears down the fixture
    // it shares with the parent. No delay may have happened: a refusal is not retried like a busy
    // file.
    _exit(ended && shown && Script::DelayCount() == 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}
