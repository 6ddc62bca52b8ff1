#include "record/datafile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "host/host.h"

namespace {

constexpr int BusyTries = 120;
constexpr uint32_t BusyPause = 250;  // milliseconds

[[noreturn]] void FatalOpen(const char* name) {
  HostPrint("\x07\nFatal error opening %s.\nPlease inform the SysOp.\nPress \x03[\x01"
            "Enter\x03] \x07to return to the BBS.\t",
            name);
  HostFatalExit();
}

[[noreturn]] void FatalClose() {
  HostPrint("Fatal error closing a file.  Press ENTER to return to the BBS.\t");
  HostFatalExit();
}

// Handle 0 means "no file" to every caller, so a descriptor 0 (stdin closed
// by whoever started us) is moved out of the way. -1 on failure.
int AwayFromZero(int fd) {
  if (fd != 0) return fd;
  int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  close(fd);
  return moved;
}

// The name as written first (the common case costs one call); only a name
// that is not there is looked up without regard to case, and only then may
// a missing file be created, so that no second file of another case appears.
int OpenName(const char* name, int flags) {
  int fd = open(name, flags & ~O_CREAT, 0644);
  if (fd >= 0 || errno != ENOENT) return fd;
  std::string path = ResolvePath(name);
  // A file made here lies beside the user base: it takes its mode and owner.
  if (flags & O_CREAT) return OpenFileLike(path, flags, SystemFiles());
  return open(path.c_str(), flags);
}

}  // namespace

int OpenDataFile(const char* name, uint8_t mode) {
  // DOS access code in the low bits: 0 read, 1 write, 2 read and write.
  // Readers share the file; anyone who may write holds it alone.
  int rights = mode & 0x07;
  int flags = (rights == 0 ? O_RDONLY : rights == 1 ? O_WRONLY : O_RDWR) | O_CLOEXEC;
  if (mode & CreateIfMissing) flags |= O_CREAT;
  short lock = rights == 0 ? F_RDLCK : F_WRLCK;

  for (int tries = 0;;) {
    int fd = OpenName(name, flags);
    if (fd < 0) {
      if (errno == EINTR) continue;
      if (errno == ENOENT || errno == ENOTDIR) return 0;
      FatalOpen(name);  // permission denied is a setup fault here, not another node
    }
    fd = AwayFromZero(fd);
    if (fd < 0) FatalOpen(name);
    // A lock on the whole file, of this open file alone: two opens in one
    // process conflict just as two nodes do.
    if (LockRange(fd, lock, 0, 0, false) == 0) return fd;
    int err = errno;
    close(fd);
    if (err != EAGAIN && err != EACCES) FatalOpen(name);
    // Another node holds the file: wait for it.
    HostDelay(BusyPause);
    if (++tries >= BusyTries) FatalOpen(name);
  }
}

void CloseDataFile(int handle) {
  // Handle 0 is "no file": never close the terminal's stdin for it.
  if (handle <= 0) FatalClose();
  // On Linux the descriptor is gone even when close reports EINTR.
  if (close(handle) != 0 && errno != EINTR) FatalClose();
}

namespace {

long long NanosecondsSince(const timespec& t, const timespec& now) {
  return (now.tv_sec - t.tv_sec) * 1'000'000'000LL + (now.tv_nsec - t.tv_nsec);
}

}  // namespace

bool TimesSettled(const struct stat& st, const timespec& now) {
  bool wholeSeconds = st.st_mtim.tv_nsec == 0 || st.st_ctim.tv_nsec == 0;
  long long step = wholeSeconds ? 2'100'000'000LL : 100'000'000LL;
  return NanosecondsSince(st.st_mtim, now) > step && NanosecondsSince(st.st_ctim, now) > step;
}
