/*
 * Does the host's file work over plain POSIX calls. Reads and writes go on after signals and short
 * counts, and locks are taken with fcntl and counted from the kernel's table. New files and
 * directories start closed to other users; GiveLike then sets owner and mode from a FileLike.
 * SystemFiles takes that from the descriptor last given to FollowUserBase, so without that call
 * the defaults apply. ReplaceFileLike joins the parts: create, write, sync, rename, sync the
 * directory. Reasons for failure travel in errno, so several cleanup paths save it before they
 * close or unlink.
 */
#include "host/store/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <strings.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

std::string WithSlash(std::string dir) {
  // An empty name becomes "/", the root, not the current directory; ResolveCase takes an empty dir
  // as the current one.
  if (dir.empty() || dir.back() != '/') dir.push_back('/');
  return dir;
}

std::string ResolveCase(const std::string& dir, const std::string& name) {
  std::string exact = dir + name;
  // The exact name wins before any scan, so where "MENU" and "menu" both exist each is reached by
  // its own spelling. Otherwise the first match in readdir's order is taken, and that order is not
  // sorted.
  if (access(exact.c_str(), F_OK) == 0) return exact;
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return exact;
  std::string found;
  while (dirent* e = readdir(d)) {
    if (strcasecmp(e->d_name, name.c_str()) == 0) {
      found = dir + e->d_name;
      break;
    }
  }
  closedir(d);
  return found.empty() ? exact : found;
}

std::string ResolvePath(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ResolveCase("", path);
  // The slash stays with the directory: "gfiles/Menu.txt" gives "gfiles/" and "Menu.txt". The
  // directory part must already be in the right case.
  return ResolveCase(path.substr(0, slash + 1), path.substr(slash + 1));
}

bool ReadWholeFile(const std::string& path, std::string& out, size_t limit) {
  out.clear();
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  FdGuard guard(fd);
  char buf[8192];
  // The size is checked between reads, so out can end up to 8192 bytes past limit; a caller tests
  // for more than limit, not for an exact size.
  while (out.size() <= limit) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return true;
}

size_t ReadAt(int fd, void* buffer, size_t count, off_t offset) {
  char* p = static_cast<char*>(buffer);
  size_t got = 0;
  while (got < count) {
    // pread leaves the descriptor's own position alone. With count 100 and a first read of 60, the
    // next asks for 40 bytes at offset + 60.
    ssize_t n = pread(fd, p + got, count - got, offset + static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  return got;
}

// stallMs bounds a single wait, not the whole write: any progress, or a signal, starts it afresh.
// Each pass returns to the top, so abandon is asked again after a wait too.
bool WriteAll(int fd, const char* p, size_t n, int stallMs, bool (*abandon)()) {
  while (n > 0) {
    if (abandon && abandon()) return false;
    ssize_t w = write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && stallMs > 0) {
      // A descriptor handed over non-blocking: wait until the other side takes more.
      pollfd q{fd, POLLOUT, 0};
      int r = poll(&q, 1, stallMs);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) return false;
      continue;
    }
    if (w < 0) return false;
    // A write that takes nothing without an error would otherwise loop here for good.
    if (w == 0) {
      errno = ENOSPC;
      return false;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

bool WriteAll(int fd, const std::string& bytes) { return WriteAll(fd, bytes.data(), bytes.size()); }

// The descriptor must not be open with O_APPEND: Linux then appends whatever offset pwrite is
// given.
bool WriteAllAt(int fd, const void* bytes, size_t count, off_t offset) {
  const char* p = static_cast<const char*>(bytes);
  size_t done = 0;
  while (done < count) {
    ssize_t n = pwrite(fd, p + done, count - done, offset + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) {
      errno = ENOSPC;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

int LockRange(int fd, short type, off_t start, off_t length, bool wait) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = start;
  fl.l_len = length;
  // Open file description locks demand a zero l_pid; the kernel refuses the call with EINVAL
  // otherwise.
  fl.l_pid = 0;
  int r;
  do r = fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl);
  while (r != 0 && errno == EINTR);
  return r;
}

namespace {

int LocksInTable(int fd, off_t offset) {
  struct stat st;
  std::string table;
  if (fstat(fd, &st) != 0 || !ReadWholeFile("/proc/locks", table)) return -1;
  // "1: OFDLCK ADVISORY READ -1 fd:01:1234 0 EOF"; a waiter's line has "->"
  // after its number and holds nothing yet. Some file systems (btrfs,
  // overlays) name another device there than stat does: then the inode and
  // the range alone tell the lock.
  int exact = 0, sameInode = 0;
  long long at = offset;
  for (size_t from = 0; from < table.size();) {
    size_t end = table.find('\n', from);
    if (end == std::string::npos) end = table.size();
    std::string line = table.substr(from, end - from);
    from = end + 1;
    if (line.find("->") != std::string::npos) continue;
    unsigned devMajor = 0, devMinor = 0;
    unsigned long long inode = 0;
    long long first = 0;
    char last[24] = "";
    if (std::sscanf(line.c_str(), "%*d: %*s %*s %*s %*s %x:%x:%llu %lld %23s", &devMajor, &devMinor, &inode, &first,
                    last) != 5)
      continue;
    if (inode != st.st_ino || first > at) continue;
    // The table's end is the last byte locked, not one past it: a range "0 99" covers offset 99
    // and is passed over for offset 100.
    if (std::strcmp(last, "EOF") != 0 && std::strtoll(last, nullptr, 10) < at) continue;
    ++sameInode;
    if (devMajor == major(st.st_dev) && devMinor == minor(st.st_dev)) ++exact;
  }
  // Lines that match the device too are preferred, since inode numbers repeat across file systems;
  // the looser count serves only when no line matches the device.
  return exact > 0 ? exact : sameInode;
}

}  // namespace

// The kernel hands its list of locks out a page at a time, and a list that
// changes between pages can show a lock twice or not at all: the count is
// taken when two readings agree.
int LocksHeldOn(int fd, off_t offset) {
  int last = LocksInTable(fd, offset);
  for (int tries = 0; tries < 8; ++tries) {
    int now = LocksInTable(fd, offset);
    if (now == last) return now;
    last = now;
  }
  return last;
}

int StillNamed(int fd, const std::string& path) {
  struct stat held, named;
  if (fstat(fd, &held) != 0 || stat(path.c_str(), &named) != 0) return -1;
  // Both numbers are needed, as an inode is unique only within its device. While fd is open its
  // inode cannot be given to another file.
  return held.st_dev == named.st_dev && held.st_ino == named.st_ino ? 1 : 0;
}

FileLike FileLikeOf(const struct stat& st) { return FileLike{mode_t(st.st_mode & 0666), st.st_uid, st.st_gid}; }

mode_t DirectoryMode(mode_t fileMode) {
  fileMode &= 0666;
  // Each read bit shifted by two is the search bit of the same class: 0640 gives 0640 | 0110 =
  // 0750, and 0600 gives 0700.
  return fileMode | ((fileMode & 0444) >> 2);
}

namespace {

// Borrowed, not owned: nothing here closes it. It has to be set to -1 before the descriptor is
// closed, or a later file that gets the same number would lend its mode.
int followedBase = -1;

bool IsDirectoryPath(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Owner and group where they differ; only root is sure to be allowed.
bool GiveOwner(int fd, const struct stat& st, const FileLike& like) {
  bool owner = like.owner != uid_t(-1) && st.st_uid != like.owner;
  bool group = like.group != gid_t(-1) && st.st_gid != like.group;
  if (!owner && !group) return true;
  // An id of -1 tells fchown to leave that one as it is.
  if (fchown(fd, like.owner, like.group) == 0) return true;
  if (errno != EPERM || geteuid() == 0) return false;
  // Another user of the base's group: the group at least, where it is his.
  if (group && fchown(fd, uid_t(-1), like.group) != 0) errno = EPERM;
  return true;
}

// A file that is there already and is wider than allowed, or (for root,
// who may change it) of another owner.
bool Unlike(const struct stat& st, const FileLike& like, mode_t allowed) {
  bool owner =
      (like.owner != uid_t(-1) && st.st_uid != like.owner) || (like.group != gid_t(-1) && st.st_gid != like.group);
  // Set-id and sticky bits count as wider too, because allowed never holds them.
  return (st.st_mode & 07777 & ~allowed) != 0 || (owner && geteuid() == 0);
}

// Such a file is narrowed, never widened.
void Narrow(int fd, const struct stat& st, const FileLike& like, mode_t allowed) {
  if (geteuid() == 0) GiveOwner(fd, st, like);
  mode_t now = st.st_mode & 07777;
  // Masking can only take bits away: 0666 with 0640 allowed becomes 0640, while 0600 stays 0600.
  if ((now & ~allowed) != 0) fchmod(fd, now & allowed);
}

}  // namespace

void FollowUserBase(int fd) { followedBase = fd; }

FileLike SystemFiles() {
  struct stat st;
  // Asked afresh at each call, so a changed mode is seen at once.
  if (followedBase >= 0 && fstat(followedBase, &st) == 0) return FileLikeOf(st);
  return FileLike{};
}

bool GiveLike(int fd, const FileLike& like, bool directory) {
  struct stat st;
  if (fstat(fd, &st) != 0 || !GiveOwner(fd, st, like)) return false;
  // The mode comes after the owner, so that its group bits do not first admit the group the file
  // was created with. fchmod is not cut by the umask, as the mode given to open is.
  return fchmod(fd, directory ? DirectoryMode(like.mode) : like.mode & 0666) == 0;
}

int CreateFileLike(const std::string& path, int flags, const FileLike& like) {
  // Made for the owner alone until it has its owner and mode.
  int fd = open(path.c_str(), flags | O_CREAT | O_EXCL | O_CLOEXEC, like.mode & 0600);
  if (fd < 0) return -1;
  if (GiveLike(fd, like, false)) return fd;
  int err = errno;
  close(fd);
  unlink(path.c_str());
  errno = err;
  return -1;
}

int OpenFileLike(const std::string& path, int flags, const FileLike& like) {
  // A plain open must not create the file, or it would skip the owner and mode that CreateFileLike
  // gives.
  flags &= ~(O_CREAT | O_EXCL);
  // The file may come and go between the two calls, hence the retries. The bound also ends the
  // case of a dangling symbolic link, which open calls missing and the exclusive create calls
  // present.
  for (int tries = 0; tries < 8; ++tries) {
    int fd = open(path.c_str(), flags | O_CLOEXEC);
    if (fd >= 0 || errno != ENOENT) return fd;
    fd = CreateFileLike(path, flags, like);
    if (fd >= 0 || errno != EEXIST) return fd;  // EEXIST: another run made it first
  }
  return -1;
}

bool MakeDirectoryLike(const std::string& path, const FileLike& like) {
  // Trailing slashes go first, so that the last slash marks the parent: "a/b/" must lead to "a",
  // not to "a/b" again.
  std::string dir = path;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  if (mkdir(dir.c_str(), 0700) != 0) {
    if (errno == EEXIST && IsDirectoryPath(dir)) return true;
    if (errno != ENOENT) return false;
    size_t slash = dir.rfind('/');
    if (slash == std::string::npos || slash == 0 || !MakeDirectoryLike(dir.substr(0, slash), like)) return false;
    // Another run may have made it since the parent was created; that counts as success, and its
    // mode is left to that run.
    if (mkdir(dir.c_str(), 0700) != 0) return errno == EEXIST && IsDirectoryPath(dir);
  }
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  bool given = GiveLike(fd, like, true);
  int err = errno;
  close(fd);
  errno = err;
  return given;
}

bool KeepDirectoryLike(const std::string& path, const FileLike& like) {
  if (!MakeDirectoryLike(path, like)) return false;
  int dirFd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dirFd < 0) return false;
  // The directory bars the way to its files: only one found unlike the base
  // (made before, or left by a run as root) has its files looked at.
  struct stat st;
  if (fstat(dirFd, &st) != 0 || !Unlike(st, like, DirectoryMode(like.mode))) {
    close(dirFd);
    return true;
  }
  Narrow(dirFd, st, like, DirectoryMode(like.mode));
  // From here the stream owns dirFd, and closedir closes it; only the failure path closes it by
  // hand.
  DIR* d = fdopendir(dirFd);
  if (!d) {
    close(dirFd);
    return true;
  }
  mode_t allowed = like.mode & 0666;
  while (dirent* e = readdir(d)) {
    if (fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    if (!Unlike(st, like, allowed)) continue;
    // The name may have changed hands since fstatat: O_NOFOLLOW refuses a link, O_NONBLOCK keeps a
    // pipe from hanging the open, and the fstat below checks what was really opened.
    int fd = openat(dirfd(d), e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) Narrow(fd, st, like, allowed);
    close(fd);
  }
  closedir(d);
  return true;
}

bool SyncDirectory(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = fsync(fd) == 0;
  close(fd);
  return ok;
}

FdGuard::~FdGuard() {
  if (fd >= 0) close(fd);
}

int FdGuard::Release() {
  int d = fd;
  // With -1 here the destructor leaves the descriptor alone.
  fd = -1;
  return d;
}

std::string ReplaceFileLike(const std::string& path, const std::string& bytes, const FileLike& like) {
  std::string fresh = path + ".new" + std::to_string(getpid());
  int fd = CreateFileLike(fresh, O_WRONLY | O_CLOEXEC, like);
  if (fd < 0) return "cannot make " + fresh + ": " + std::strerror(errno);
  // The data is synced before the rename, so that after a power cut path does not name a file
  // whose bytes never reached the disk.
  bool ok = WriteAll(fd, bytes) && fsync(fd) == 0;
  int err = errno;
  // Some file systems report a failed write only at close, so it counts as long as no earlier
  // error does.
  if (close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (!ok || rename(fresh.c_str(), path.c_str()) != 0) {
    if (ok) err = errno;
    unlink(fresh.c_str());
    return "cannot rewrite " + path + ": " + std::strerror(err) + "; it is as it was";
  }
  // The result is not looked at: the new file already stands under its name, and the old one
  // cannot be brought back.
  SyncDirectory(path.substr(0, path.rfind('/') + 1));
  return "";
}
