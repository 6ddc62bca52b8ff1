#include "host/store/mbox.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "host/store/files.h"
#include "host/term/cp437.h"

namespace {

void AppendUtf8(std::string& out, uint8_t b) {
  char c = static_cast<char>(b);
  Cp437ToUtf8(&c, 1, out);
}

const char* const DayNames[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const MonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The separator line's date, asctime form in UTC.
std::string AsctimeDate(time_t now) {
  struct tm t;
  gmtime_r(&now, &t);
  char buf[64];
  snprintf(buf, sizeof buf, "%s %s %2d %02d:%02d:%02d %d", DayNames[t.tm_wday], MonthNames[t.tm_mon], t.tm_mday,
           t.tm_hour, t.tm_min, t.tm_sec, t.tm_year + 1900);
  return buf;
}

// The Date header, local time with its zone offset (no locale involved).
std::string MailDate(time_t now) {
  struct tm t;
  localtime_r(&now, &t);
  long off = t.tm_gmtoff / 60;
  char sign = off < 0 ? '-' : '+';
  if (off < 0) off = -off;
  char buf[64];
  snprintf(buf, sizeof buf, "%s, %d %s %d %02d:%02d:%02d %c%02ld%02ld", DayNames[t.tm_wday], t.tm_mday,
           MonthNames[t.tm_mon], t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec, sign, off / 60, off % 60);
  return buf;
}

// A header value as UTF-8 on one line: control bytes (CR and LF among them)
// become spaces, so a value can never start a header of its own.
std::string HeaderText(const char* cp437) {
  std::string out;
  for (const char* p = cp437 ? cp437 : ""; *p; ++p) {
    uint8_t b = static_cast<uint8_t>(*p);
    if (b < 0x20 || b == 0x7F) b = ' ';
    AppendUtf8(out, b);
  }
  return out;
}

bool IsAscii(const std::string& s) {
  for (char c : s)
    if (static_cast<uint8_t>(c) >= 0x80) return false;
  return true;
}

std::string Base64(const std::string& in) {
  static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 2 < in.size(); i += 3) {
    uint32_t v = uint32_t(uint8_t(in[i])) << 16 | uint32_t(uint8_t(in[i + 1])) << 8 | uint8_t(in[i + 2]);
    out += digits[v >> 18];
    out += digits[(v >> 12) & 63];
    out += digits[(v >> 6) & 63];
    out += digits[v & 63];
  }
  if (i + 1 == in.size()) {
    uint32_t v = uint32_t(uint8_t(in[i])) << 16;
    out += digits[v >> 18];
    out += digits[(v >> 12) & 63];
    out += "==";
  } else if (i + 2 == in.size()) {
    uint32_t v = uint32_t(uint8_t(in[i])) << 16 | uint32_t(uint8_t(in[i + 1])) << 8;
    out += digits[v >> 18];
    out += digits[(v >> 12) & 63];
    out += digits[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

// Non-ASCII text as RFC 2047 encoded words, each under 76 characters and
// never splitting a character, folded onto continuation lines.
std::string EncodedWords(const std::string& utf8) {
  std::string out;
  size_t i = 0;
  while (i < utf8.size()) {
    size_t end = i;
    while (end < utf8.size()) {
      size_t next = end + 1;
      while (next < utf8.size() && (uint8_t(utf8[next]) & 0xC0) == 0x80) ++next;
      if (next - i > 45) break;
      end = next;
    }
    if (!out.empty()) out += "\n ";
    out += "=?utf-8?b?" + Base64(utf8.substr(i, end - i)) + "?=";
    i = end;
  }
  return out;
}

std::string SubjectValue(const char* subject) {
  std::string s = HeaderText(subject);
  return IsAscii(s) ? s : EncodedWords(s);
}

// The local part of a user's address: the name's letters and digits, every
// other character an underscore.
std::string AddressOf(const char* name) {
  std::string local;
  for (const char* p = name ? name : ""; *p; ++p) {
    char c = *p;
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    local.push_back(plain ? c : '_');
  }
  if (local.empty()) local = "MAILER-DAEMON";
  return local + "@localhost";
}

// "Display Name" <address>: a quoted string for ASCII names, encoded words otherwise.
std::string Mailbox(const char* name) {
  std::string text = HeaderText(name);
  std::string phrase;
  if (IsAscii(text)) {
    phrase = "\"";
    for (char c : text) {
      if (c == '"' || c == '\\') phrase.push_back('\\');
      phrase.push_back(c);
    }
    phrase += "\"";
  } else {
    phrase = EncodedWords(text);
  }
  return phrase + " <" + AddressOf(name) + ">";
}

// A body line that would read as a separator (or as a quoted one) gets one
// more '>'.
bool NeedsQuote(const std::string& line) {
  size_t i = 0;
  while (i < line.size() && line[i] == '>') ++i;
  return line.compare(i, 5, "From ") == 0;
}

// The message text: CP437 to UTF-8, CR LF and lone CR to LF, quoted lines,
// always ending in a line end. A DOS end-of-file mark at the end is dropped.
std::string MboxBody(const std::string& raw) {
  std::string text = raw;
  if (!text.empty() && text.back() == '\x1A') text.pop_back();
  std::vector<std::string> lines(1);
  for (size_t i = 0; i < text.size(); ++i) {
    uint8_t b = static_cast<uint8_t>(text[i]);
    if (b == '\r' || b == '\n') {
      if (b == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      lines.emplace_back();
      continue;
    }
    AppendUtf8(lines.back(), b);
  }
  if (lines.back().empty()) lines.pop_back();
  std::string out;
  for (const auto& line : lines) {
    if (NeedsQuote(line)) out.push_back('>');
    out += line;
    out.push_back('\n');
  }
  return out;
}

// This machine's name as it may stand in a message identifier: letters,
// digits, '-' and '.'; anything else becomes '-'.
std::string IdHost() {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0 || !name[0]) return "localhost";
  std::string host;
  for (const char* p = name; *p; ++p) {
    char c = *p;
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
    host.push_back(plain ? c : '-');
  }
  return host;
}

// <time.pid.counter@torvex.host>: the counter keeps one run's messages
// apart, the process id the runs of one second.
std::string MessageId(time_t now) {
  static unsigned long counter = 0;
  return "<" + std::to_string(static_cast<long long>(now)) + "." + std::to_string(getpid()) + "." +
         std::to_string(++counter) + "@torvex." + IdHost() + ">";
}

}  // namespace

std::string MboxAreaFile(const std::string& base, int area) {
  char name[32];
  snprintf(name, sizeof name, "AREA%04d.mbox", area);
  return base + name;
}

std::string MboxMessage(const char* from, const char* to, const char* subject, const std::string& text,
                        time_t now) {
  std::string message = "From " + AddressOf(from) + " " + AsctimeDate(now) + "\n";
  message += "From: " + Mailbox(from) + "\n";
  message += "To: " + Mailbox(to) + "\n";
  message += "Subject: " + SubjectValue(subject) + "\n";
  message += "Date: " + MailDate(now) + "\n";
  message += "Message-ID: " + MessageId(now) + "\n";
  message += "MIME-Version: 1.0\n";
  message += "Content-Type: text/plain; charset=utf-8\n";
  message += "Content-Transfer-Encoding: 8bit\n";
  message += "\n" + MboxBody(text) + "\n";
  return message;
}

// Appends one message under an exclusive lock, after making sure the file
// so far ends with the blank line that closes its last message.
bool MboxAppend(const std::string& path, const std::string& message, std::string& error) {
  int fd = OpenFileLike(path, O_RDWR | O_APPEND, SystemFiles());
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  if (LockRange(fd, F_WRLCK, 0, 0, true) != 0) {
    error = std::strerror(errno);
    close(fd);
    return false;
  }
  std::string lead;
  struct stat st;
  if (fstat(fd, &st) == 0 && st.st_size > 0) {
    char tail[2] = {0, 0};
    off_t from = st.st_size >= 2 ? st.st_size - 2 : 0;
    ssize_t n = pread(fd, tail, 2, from);
    if (n == 1) lead = tail[0] == '\n' ? "\n" : "\n\n";
    else if (n == 2 && tail[1] != '\n') lead = "\n\n";
    else if (n == 2 && tail[0] != '\n') lead = "\n";
  }
  bool ok = WriteAll(fd, lead + message);
  if (!ok) error = std::strerror(errno);
  LockRange(fd, F_UNLCK, 0, 0, true);
  if (close(fd) != 0 && ok) {
    error = std::strerror(errno);
    ok = false;
  }
  return ok;
}
