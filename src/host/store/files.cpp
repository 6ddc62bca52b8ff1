#include "host/store/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>

std::string WithSlash(std::string dir) {
  if (dir.empty() || dir.back() != '/') dir.push_back('/');
  return dir;
}

std::string ResolveCase(const std::string& dir, const std::string& name) {
  std::string exact = dir + name;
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
  return ResolveCase(path.substr(0, slash + 1), path.substr(slash + 1));
}

bool ReadWholeFile(const std::string& path, std::string& out, size_t limit) {
  out.clear();
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  FdGuard guard(fd);
  char buf[8192];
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
    ssize_t n = pread(fd, p + got, count - got, offset + static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  return got;
}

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
  fl.l_pid = 0;
  int r;
  do r = fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl);
  while (r != 0 && errno == EINTR);
  return r;
}

FdGuard::~FdGuard() {
  if (fd >= 0) close(fd);
}

int FdGuard::Release() {
  int d = fd;
  fd = -1;
  return d;
}
