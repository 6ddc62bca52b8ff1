// The host's text and message services: text search, posting into the
// message base, the caller's message editor and menu function 7.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "host/host.h"
#include "host/services/services.h"
#include "host/store/files.h"
#include "host/store/mbox.h"
#include "host/term/textfind.h"

namespace {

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

// The host's own copy: through a temporary file beside the target and a
// rename, so that the target is either the whole source or absent.
void CopyFile(const std::string& source, const std::string& target) {
  std::string bytes;
  std::string from = ResolvePath(source);  // message files copied from DOS
  if (!ReadWholeFile(from, bytes)) {
    int err = errno;
    unlink(target.c_str());  // a failed copy must not leave an older text behind
    HostPrint("\n\x04"
              "Cannot copy %s: %s\n",
              source.c_str(), std::strerror(err));
    return;
  }
  std::string temp = target + ".XXXXXX";
  int fd = mkstemp(temp.data());
  if (fd < 0) {
    int err = errno;
    unlink(target.c_str());
    HostPrint("\n\x04"
              "Cannot write %s: %s\n",
              target.c_str(), std::strerror(err));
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
    HostPrint("\n\x04"
              "Cannot write %s: %s\n",
              target.c_str(), std::strerror(err));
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
    HostPrint("\n\x04"
              "Cannot run %s: %s\n",
              words[0].c_str(), std::strerror(errno));
    return;
  }
  pid_t pid = fork();
  if (pid < 0) {
    int err = errno;
    close(pipefd[0]);
    close(pipefd[1]);
    HostPrint("\n\x04"
              "Cannot run %s: %s\n",
              words[0].c_str(), std::strerror(err));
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

std::string HostMsgAreaFile(int area) { return MboxAreaFile(HostMsgBase, area); }

// The whole text is searched: a word at the end of an 80-character comment
// is found too. The limit is the longest pattern looked for.
int HostFindText(const char* text, const char* pattern, int limit) {
  if (!text) return -1;
  FoldedText p = FoldedTextOf(pattern, limit);
  if (p.size == 0) return -1;
  return static_cast<int>(FoldedFind(text, std::strlen(text), p));
}

// The flag is the host's post kind; this host has only the one kind.
void HostPostMessage(const char* from, const char* to, const char* subject, int area, int) {
  if (area < 1 || area > 65535) {
    HostPrint("\n\x04"
              "There is no message area %d: nothing was posted. \x07Press [Enter]\t",
              area);
    return;
  }
  std::string raw;
  if (!ReadWholeFile(MsgTmpFile(), raw)) {
    HostPrint("\n\x04"
              "There is no message text: nothing was posted. \x07Press [Enter]\t");
    return;
  }
  MakeDirectoryLike(HostMsgBase, SystemFiles());  // a failure shows as the append's own
  std::string message = MboxMessage(from, to, subject, raw, time(nullptr));
  std::string error;
  if (!MboxAppend(HostMsgAreaFile(area), message, error)) {
    HostPrint("\n\x04"
              "The message could not be posted: %s \x07Press [Enter]\t",
              error.c_str());
    return;
  }
  unlink(MsgTmpFile().c_str());
}

void HostComposeMessage() {
  HostPrint("\n\x03"
            "Enter the text of the message.\n\x07"
            "Enter ends a line; a line of only \x01/s\x07 saves, \x01/a\x07 aborts.\n");
  std::string text;
  for (int number = 1;; ++number) {
    HostPrint("\x02%3d: \x07", number);
    char line[77] = "";
    HostInput(line, 76, 0);
    if (std::strcmp(line, "/s") == 0 || std::strcmp(line, "/S") == 0) break;
    if (std::strcmp(line, "/a") == 0 || std::strcmp(line, "/A") == 0) {
      unlink(MsgTmpFile().c_str());
      HostPrint("\x04"
                "Message aborted.\n");
      return;
    }
    text += line;
    text += "\r\n";
  }
  std::string temp = MsgTmpFile() + ".XXXXXX";
  int fd = HostMakeMsgTmp() ? mkstemp(temp.data()) : -1;
  bool ok = fd >= 0 && WriteAll(fd, text);
  if (fd >= 0 && close(fd) != 0) ok = false;
  if (ok && rename(temp.c_str(), MsgTmpFile().c_str()) != 0) ok = false;
  if (!ok) {
    if (fd >= 0) unlink(temp.c_str());
    unlink(MsgTmpFile().c_str());
    HostPrint("\x04"
              "The message text could not be saved.\n");
  }
}

void HostMenuFunction(int function, const char* commandLine) {
  if (function != 7 || !commandLine || commandLine[0] != '*' || (commandLine[1] | 0x20) != 'z') return;
  std::vector<std::string> words = SplitWords(commandLine + 2);
  if (words.empty()) return;
  if (IsCopyWord(words[0])) {
    if (words.size() != 3) {
      HostPrint("\n\x04"
                "copy needs a source and a target\n");
      return;
    }
    HostMakeMsgTmp();
    CopyFile(words[1], words[2]);
    return;
  }
  RunProgram(words);
}
