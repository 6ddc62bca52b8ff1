/*
 * Reads a DOOR32.SYS drop file and turns its lines into a Door32Info, or into a one-line error
 * that names the file and mostly the line at fault. ReadDoor32 loads the text with a size limit
 * and passes it to ParseDoor32, which checks the fields without touching any descriptor. For a
 * telnet session ReadDoor32 then makes sure that the descriptor named in the file is an open
 * stream socket in this process.
 */
#include "host/door32.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "record/datafile.h"

namespace {

constexpr int Door32Lines = 11;
constexpr size_t LargestFile = 64 * 1024;  // the file has 11 short lines

// The lines of the file, each without its LF or CR LF.
std::vector<std::string_view> Lines(std::string_view text) {
  // The views point into the caller's text, which must outlive them. Blank lines are kept, since
  // fields are found by position; a final LF adds no line, so "a\nb\n" and "a\nb" both give two.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// Decimal digits with blanks around them allowed; -1 when it is no number.
int Number(std::string_view text) {
  size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return -1;
  text = text.substr(first, text.find_last_not_of(" \t") - first + 1);
  // Nine digits reach at most 999999999, which fits an int, so the sum below cannot overflow. A
  // sign is refused, which leaves -1 free to mean no number.
  if (text.size() > 9 || text.find_first_not_of("0123456789") != std::string_view::npos) return -1;
  int n = 0;
  for (char c : text) n = n * 10 + (c - '0');
  return n;
}

bool Fail(const std::string& path, int line, const std::string& what, std::string& error) {
  error = path + " line " + std::to_string(line) + ": " + what;
  return false;
}

bool IsStreamSocket(int fd, const struct stat& st) {
  if (!S_ISSOCK(st.st_mode)) return false;
  int type = 0;
  socklen_t len = sizeof type;
  return getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len) == 0 && type == SOCK_STREAM;
}

}  // namespace

bool ParseDoor32(const std::string& path, std::string_view text, Door32Info& info, std::string& error) {
  // Cleared first, so nothing of an earlier parse remains; after a failure the fields read so far
  // stay filled.
  info = Door32Info{};
  info.path = path;
  std::vector<std::string_view> lines = Lines(text);
  if (lines.size() < Door32Lines)
    return Fail(path, static_cast<int>(lines.size()) + 1,
                "missing: the file ends after " + std::to_string(lines.size()) + " of the 11 lines", error);
  std::string commText(lines[0]);
  info.commType = Number(commText);
  if (info.commType != Door32Local && info.commType != Door32Telnet)
    return Fail(path, 1, "comm type '" + commText + "' is not supported (0 local or 2 telnet)", error);
  // A local session's descriptor line is not looked at, whatever it holds.
  if (info.commType == Door32Telnet) {
    info.handle = Number(lines[1]);
    if (info.handle < 0)
      return Fail(path, 2, "the socket descriptor must be a number, not '" + std::string(lines[1]) + "'", error);
  }
  int position = Number(lines[4]);
  if (position < 1)
    return Fail(path, 5, "the user record position must be a number from 1, not '" + std::string(lines[4]) + "'",
                error);
  // The file counts records from 1 and the user base from 0: position 1 is record 0. The -1 of a
  // bad number has already failed the test above.
  info.userRecord = position - 1;
  info.node = Number(lines[10]);
  if (info.node < 0)
    return Fail(path, 11, "the node number must be a number, not '" + std::string(lines[10]) + "'", error);
  return true;
}

bool ReadDoor32(const std::string& given, Door32Info& info, std::string& error) {
  size_t slash = given.rfind('/');
  std::string path = slash == std::string::npos ? ResolveCase("", given)
                                                : ResolveCase(given.substr(0, slash + 1), given.substr(slash + 1));
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  std::string text;
  bool ok = fd >= 0;
  while (ok && text.size() <= LargestFile) {
    char buf[4096];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    text.append(buf, static_cast<size_t>(n));
  }
  // Saved before close, which may change errno.
  int err = errno;
  if (fd >= 0) close(fd);
  if (!ok) {
    error = "cannot read the drop file " + path + ": " + std::strerror(err);
    return false;
  }
  if (text.size() > LargestFile) {
    error = "the drop file " + path + " is too large for a DOOR32.SYS file";
    return false;
  }
  if (!ParseDoor32(path, text, info, error)) return false;
  if (info.commType != Door32Telnet) return true;
  struct stat st;
  // The number means something only if this process holds that descriptor open.
  if (fstat(info.handle, &st) != 0)
    return Fail(path, 2, "descriptor " + std::to_string(info.handle) + " is not open", error);
  if (!IsStreamSocket(info.handle, st))
    return Fail(path, 2, "descriptor " + std::to_string(info.handle) + " is not a stream socket", error);
  return true;
}
