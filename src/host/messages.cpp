// The host's text and message services: text search, the message base (one
// mbox file per area), the caller's message editor and menu function 7.
//
// Message base layout: HostMsgBase holds one file per area, AREAnnnn.mbox
// (the area number with at least four digits, AREA0001.mbox to AREA65535.mbox),
// each an mbox of RFC 4155 with ">From " quoting of body lines (mboxrd).
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "host/backend.h"
#include "host/cp437.h"
#include "host/host.h"
#include "record/datafile.h"

namespace {

void AppendUtf8(std::string& out, uint8_t b) {
  char c = static_cast<char>(b);
  Cp437ToUtf8(&c, 1, out);
}

// Case folding for the search: ASCII letters and the CP437 letters that
// exist in both cases.
uint8_t FoldCase(uint8_t c) {
  if (c >= 'a' && c <= 'z') return static_cast<uint8_t>(c - 0x20);
  switch (c) {
    case 0x87: return 0x80;  // c cedilla
    case 0x81: return 0x9A;  // u umlaut
    case 0x82: return 0x90;  // e acute
    case 0x84: return 0x8E;  // a umlaut
    case 0x86: return 0x8F;  // a ring
    case 0x91: return 0x92;  // ae
    case 0x94: return 0x99;  // o umlaut
    case 0xA4: return 0xA5;  // n tilde
    default: return c;
  }
}

// ---- the mbox writer ----

const char* const DayNames[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const MonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The separator line's date, asctime form in UTC.
std::string AsctimeDate(time_t now) {
  struct tm t;
  gmtime_r(&now, &t);
  char buf[64];
  snprintf(buf, sizeof buf, "%s %s %2d %02d:%02d:%02d %d", DayNames[t.tm_wday],
           MonthNames[t.tm_mon], t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, t.tm_year + 1900);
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
  snprintf(buf, sizeof buf, "%s, %d %s %d %02d:%02d:%02d %c%02ld%02ld", DayNames[t.tm_wday],
           t.tm_mday, MonthNames[t.tm_mon], t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec, sign,
           off / 60, off % 60);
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

bool ReadWholeFile(const std::string& path, std::string& out) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[8192];
  ssize_t n;
  out.clear();
  for (;;) {
    n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return n == 0;
}

bool WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool LockWhole(int fd, short type) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  while (fcntl(fd, F_OFD_SETLKW, &fl) != 0)
    if (errno != EINTR) return false;
  return true;
}

// Appends one message under an exclusive lock, after making sure the file
// so far ends with the blank line that closes its last message.
bool AppendToArea(const std::string& path, const std::string& message, std::string& error) {
  int fd = open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  if (!LockWhole(fd, F_WRLCK)) {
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
  LockWhole(fd, F_UNLCK);
  if (close(fd) != 0 && ok) {
    error = std::strerror(errno);
    ok = false;
  }
  return ok;
}

std::string MsgTmpFile() { return MsgTmpPath + "MSGTMP"; }

// ---- menu function 7 ----

// Words are split at blanks; a stretch in double quotes is part of its word
// with its blanks, so a directory with a space in its name can be named.
std::vector<std::string> SplitWords(const char* text) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false, quoted = false;
  for (const char* p = text; *p; ++p) {
    if (*p == '"') {
      quoted = !quoted;
      inWord = true;
    } else if (!quoted && (*p == ' ' || *p == '\t')) {
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
    } else {
      word.push_back(*p);
      inWord = true;
    }
  }
  if (inWord) words.push_back(word);
  return words;
}

bool IsCopyWord(const std::string& w) {
  return w.size() == 4 && (w[0] | 0x20) == 'c' && (w[1] | 0x20) == 'o' && (w[2] | 0x20) == 'p' &&
         (w[3] | 0x20) == 'y';
}

// The source as named, or a file of its directory whose name differs only in
// letter case (message files copied from DOS).
std::string FindSource(const std::string& source) {
  size_t slash = source.rfind('/');
  if (slash == std::string::npos) return ResolveCase("", source);
  return ResolveCase(source.substr(0, slash + 1), source.substr(slash + 1));
}

// The host's own copy: through a temporary file beside the target and a
// rename, so that the target is either the whole source or absent.
void CopyFile(const std::string& source, const std::string& target) {
  std::string bytes;
  std::string from = FindSource(source);
  if (!ReadWholeFile(from, bytes)) {
    int err = errno;
    unlink(target.c_str());  // a failed copy must not leave an older text behind
    HostPrint("\n\x04" "Cannot copy %s: %s\n", source.c_str(), std::strerror(err));
    return;
  }
  std::string temp = target + ".XXXXXX";
  int fd = mkstemp(temp.data());
  if (fd < 0) {
    int err = errno;
    unlink(target.c_str());
    HostPrint("\n\x04" "Cannot write %s: %s\n", target.c_str(), std::strerror(err));
    return;
  }
  bool ok = WriteAll(fd, bytes);
  int err = errno;
  if (close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (ok && rename(temp.c_str(), target.c_str()) != 0) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    unlink(temp.c_str());
    unlink(target.c_str());
    HostPrint("\n\x04" "Cannot write %s: %s\n", target.c_str(), std::strerror(err));
  }
}

void ShowLines(const std::string& output) {
  if (output.empty()) return;
  HostPrint("\n");  // the caller's cursor may stand after a prompt
  std::string line;
  for (char c : output) {
    if (c == '\n') {
      HostPrint("%s\n", line.c_str());
      line.clear();
    } else if (c != '\r') {
      line.push_back(c);
    }
  }
  if (!line.empty()) HostPrint("%s\n", line.c_str());
}

// Any other command runs directly, without a shell: its words are the
// program and its arguments, so nothing in them can start another command.
void RunProgram(const std::vector<std::string>& words) {
  std::vector<char*> argv;
  for (const auto& w : words) argv.push_back(const_cast<char*>(w.c_str()));
  argv.push_back(nullptr);
  int pipefd[2];
  if (pipe2(pipefd, O_CLOEXEC) != 0) {
    HostPrint("\n\x04" "Cannot run %s: %s\n", words[0].c_str(), std::strerror(errno));
    return;
  }
  pid_t pid = fork();
  if (pid < 0) {
    int err = errno;
    close(pipefd[0]);
    close(pipefd[1]);
    HostPrint("\n\x04" "Cannot run %s: %s\n", words[0].c_str(), std::strerror(err));
    return;
  }
  if (pid == 0) {
    int in = open("/dev/null", O_RDONLY);
    if (in >= 0) dup2(in, 0);
    dup2(pipefd[1], 1);
    dup2(pipefd[1], 2);
    execvp(argv[0], argv.data());
    const char* why = std::strerror(errno);
    const char lead[] = "cannot run the program: ";
    ssize_t r = write(2, lead, sizeof lead - 1);
    r = write(2, why, std::strlen(why));
    (void)r;
    _exit(127);
  }
  close(pipefd[1]);
  std::string output;
  char buf[4096];
  for (;;) {
    ssize_t n = read(pipefd[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    output.append(buf, static_cast<size_t>(n));
  }
  close(pipefd[0]);
  int status;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  ShowLines(output);
}

}  // namespace

std::string HostMsgAreaFile(int area) {
  char name[32];
  snprintf(name, sizeof name, "AREA%04d.mbox", area);
  return HostMsgBase + name;
}

// The whole text is searched: a word at the end of an 80-character comment
// is found too. The limit is the longest pattern looked for.
int HostFindText(const char* text, const char* pattern, int limit) {
  if (!text || !pattern || !*pattern || limit <= 0) return -1;
  size_t m = strnlen(pattern, static_cast<size_t>(limit) + 1);
  if (m > static_cast<size_t>(limit)) return -1;
  size_t n = std::strlen(text);
  if (m > n) return -1;
  static const auto fold = [] {
    std::array<uint8_t, 256> t{};
    for (int c = 0; c < 256; ++c) t[size_t(c)] = FoldCase(uint8_t(c));
    return t;
  }();
  auto at = [&](const char* p, size_t i) { return fold[uint8_t(p[i])]; };
  uint8_t first = at(pattern, 0);
  for (size_t i = 0; i + m <= n; ++i) {
    if (at(text, i) != first) continue;
    size_t k = 1;
    while (k < m && at(text, i + k) == at(pattern, k)) ++k;
    if (k == m) return static_cast<int>(i);
  }
  return -1;
}

// The flag is the host's post kind; this host has only the one kind.
void HostPostMessage(const char* from, const char* to, const char* subject, int area, int) {
  if (area < 1 || area > 65535) {
    HostPrint("\n\x04" "There is no message area %d: nothing was posted. \x07Press [Enter]\t", area);
    return;
  }
  std::string raw;
  if (!ReadWholeFile(MsgTmpFile(), raw)) {
    HostPrint("\n\x04" "There is no message text: nothing was posted. \x07Press [Enter]\t");
    return;
  }
  std::error_code ec;
  std::filesystem::create_directories(HostMsgBase, ec);
  time_t now = time(nullptr);
  std::string message = "From " + AddressOf(from) + " " + AsctimeDate(now) + "\n";
  message += "From: " + Mailbox(from) + "\n";
  message += "To: " + Mailbox(to) + "\n";
  message += "Subject: " + SubjectValue(subject) + "\n";
  message += "Date: " + MailDate(now) + "\n";
  message += "MIME-Version: 1.0\n";
  message += "Content-Type: text/plain; charset=utf-8\n";
  message += "Content-Transfer-Encoding: 8bit\n";
  message += "\n" + MboxBody(raw) + "\n";
  std::string error;
  if (!AppendToArea(HostMsgAreaFile(area), message, error)) {
    HostPrint("\n\x04" "The message could not be posted: %s \x07Press [Enter]\t", error.c_str());
    return;
  }
  unlink(MsgTmpFile().c_str());
}

void HostComposeMessage() {
  HostPrint("\n\x03" "Enter the text of the message.\n\x07"
            "Enter ends a line; a line of only \x01/s\x07 saves, \x01/a\x07 aborts.\n");
  std::string text;
  for (int number = 1;; ++number) {
    HostPrint("\x02%3d: \x07", number);
    char line[77] = "";
    HostInput(line, 76, 0);
    if (std::strcmp(line, "/s") == 0 || std::strcmp(line, "/S") == 0) break;
    if (std::strcmp(line, "/a") == 0 || std::strcmp(line, "/A") == 0) {
      unlink(MsgTmpFile().c_str());
      HostPrint("\x04" "Message aborted.\n");
      return;
    }
    text += line;
    text += "\r\n";
  }
  std::string temp = MsgTmpFile() + ".XXXXXX";
  int fd = mkstemp(temp.data());
  bool ok = fd >= 0 && WriteAll(fd, text);
  if (fd >= 0 && close(fd) != 0) ok = false;
  if (ok && rename(temp.c_str(), MsgTmpFile().c_str()) != 0) ok = false;
  if (!ok) {
    if (fd >= 0) unlink(temp.c_str());
    unlink(MsgTmpFile().c_str());
    HostPrint("\x04" "The message text could not be saved.\n");
  }
}

void HostMenuFunction(int function, const char* commandLine) {
  if (function != 7 || !commandLine || commandLine[0] != '*' || (commandLine[1] | 0x20) != 'z')
    return;
  std::vector<std::string> words = SplitWords(commandLine + 2);
  if (words.empty()) return;
  if (IsCopyWord(words[0])) {
    if (words.size() != 3) {
      HostPrint("\n\x04" "copy needs a source and a target\n");
      return;
    }
    CopyFile(words[1], words[2]);
    return;
  }
  RunProgram(words);
}
