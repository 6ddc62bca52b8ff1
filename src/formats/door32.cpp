/*
 * Turns the text of a drop file into a Door32Info without opening the file itself. ParseDoor32
 * cuts the text into lines and reads the ones it needs through Number, where -1 stands for text
 * that is no number. It stops at the first fault with a message naming the file and the line; info
 * may be partly filled by then, so use it only after true.
 */
#include "formats/door32.h"

#include <vector>

namespace {

// The lines of the file, each without its LF or CR LF.
std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    // When no LF is left, end is npos: substr takes the rest and the loop ends after it. Text that
    // ends in LF gives no extra empty line.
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
  // At most nine digits, so the largest value, 999999999, fits an int. A sign is refused too, so a
  // result of -1 cannot come from the text.
  if (text.size() > 9 || text.find_first_not_of("0123456789") != std::string_view::npos) return -1;
  int n = 0;
  for (char c : text) n = n * 10 + (c - '0');
  return n;
}

bool Fail(const std::string& path, int line, const std::string& what, std::string& error) {
  error = path + " line " + std::to_string(line) + ": " + what;
  return false;
}

}  // namespace

bool ParseDoor32(const std::string& path, std::string_view text, Door32Info& info, std::string& error) {
  info = Door32Info{};
  info.path = path;
  std::vector<std::string_view> lines = Lines(text);
  if (lines.size() < Door32LineCount)
    return Fail(path, static_cast<int>(lines.size()) + 1,
                "missing: the file ends after " + std::to_string(lines.size()) + " of the 11 lines", error);
  std::string commText(lines[Door32CommTypeLine - 1]);
  info.commType = Number(commText);
  if (info.commType != Door32Local && info.commType != Door32Telnet)
    return Fail(path, Door32CommTypeLine, "comm type '" + commText + "' is not supported (0 local or 2 telnet)",
                error);
  if (info.commType == Door32Telnet) {
    info.handle = Number(lines[Door32HandleLine - 1]);
    if (info.handle < 0)
      return Fail(path, Door32HandleLine,
                  "the socket descriptor must be a number, not '" + std::string(lines[Door32HandleLine - 1]) + "'",
                  error);
  }
  int position = Number(lines[Door32RecordLine - 1]);
  if (position < 1)
    return Fail(
        path, Door32RecordLine,
        "the user record position must be a number from 1, not '" + std::string(lines[Door32RecordLine - 1]) + "'",
        error);
  info.userRecord = position - 1;
  info.securityLevel = Number(lines[Door32LevelLine - 1]);
  info.node = Number(lines[Door32NodeLine - 1]);
  if (info.node < 0)
    return Fail(path, Door32NodeLine,
                "the node number must be a number, not '" + std::string(lines[Door32NodeLine - 1]) + "'", error);
  return true;
}
