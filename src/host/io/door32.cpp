/*
 * Reads a drop file and refuses one whose telnet descriptor can't be used. ReadDoor32 resolves the
 * path, reads and parses the text, and only then asks the kernel about the descriptor, so each
 * failure leaves one line in error.
 */
#include "host/io/door32.h"

#include <sys/socket.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "host/store/files.h"

namespace {

constexpr size_t LargestFile = 64 * 1024;  // the file has 11 short lines

// Returns false so that a failed check can set error and leave in one statement.
bool Fail(const std::string& path, int line, const std::string& what, std::string& error) {
  error = path + " line " + std::to_string(line) + ": " + what;
  return false;
}

// S_ISSOCK alone would let a datagram socket through, so SO_TYPE is asked too.
bool IsStreamSocket(int fd, const struct stat& st) {
  if (!S_ISSOCK(st.st_mode)) return false;
  int type = 0;
  socklen_t len = sizeof type;
  return getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len) == 0 && type == SOCK_STREAM;
}

}  // namespace

bool ReadDoor32(const std::string& given, Door32Info& info, std::string& error) {
  std::string path = ResolvePath(given);
  std::string text;
  if (!ReadWholeFile(path, text, LargestFile)) {
    error = "cannot read the drop file " + path + ": " + std::strerror(errno);
    return false;
  }
  if (text.size() > LargestFile) {
    error = "the drop file " + path + " is too large for a DOOR32.SYS file";
    return false;
  }
  if (!ParseDoor32(path, text, info, error)) return false;
  // Other connection types return here, their handle unchecked.
  if (info.commType != Door32Telnet) return true;
  struct stat st;
  if (fstat(info.handle, &st) != 0)
    return Fail(path, Door32HandleLine, "descriptor " + std::to_string(info.handle) + " is not open", error);
  if (!IsStreamSocket(info.handle, st))
    return Fail(path, Door32HandleLine, "descriptor " + std::to_string(info.handle) + " is not a stream socket",
                error);
  return true;
}
