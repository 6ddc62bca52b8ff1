#include "cli/access.h"

#include <algorithm>
#include <vector>

#include <signal.h>
#include <unistd.h>

#include <cstdio>

#include "cli/output.h"
#include "host/io/backend.h"
#include "host/services/services.h"
#include "host/store/userbase.h"

namespace {

// The host's stores tell of a failure with a notice on the terminal; the
// commands have none, so the notice is kept for the error line and its wait
// for Enter ends at once.
std::string notice;

void KeepNotice(const char* bytes, size_t count) { notice.append(bytes, count); }
void NoFlush() {}
uint16_t EnterKey() { return '\r'; }
int NoByte() { return -1; }
uint8_t NoRemote() { return 0; }
void Sleep(uint32_t ms) { usleep(ms * 1000); }

// The notice's first line of text, without the terminal's sequences the
// host drew it with (its colours): the command line's messages are plain.
std::string NoticeText() {
  std::string line;
  for (size_t i = 0; i < notice.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(notice[i]);
    if (c == '\n' && !line.empty()) break;
    if (c == 0x1B && i + 1 < notice.size() && notice[i + 1] == '[') {
      for (i += 2; i < notice.size() && (notice[i] < 0x40 || notice[i] > 0x7E);) ++i;
    } else if (c == 0x1B) {
      ++i;
    } else if (c >= 0x20) {
      line += static_cast<char>(c);
    }
  }
  notice.clear();
  return line.empty() ? "the store failed" : line;
}

}  // namespace

int CliFail(const std::string& message, int status) {
  std::fprintf(stderr, "torvex: %s\n", TerminalSafe(message).c_str());
  return status;
}

int CliOpen(const HostSettings& settings) {
  // A file size limit (ulimit -f) is a full disk to a store: the write fails
  // and the command says what it stored, rather than dying of SIGXFSZ.
  signal(SIGXFSZ, SIG_IGN);
  HostUseBackend(HostBackend{KeepNotice, NoFlush, EnterKey, NoByte, NoRemote, Sleep, nullptr});
  std::string error;
  if (!HostOpen(settings, error)) return CliFail(error, HostOpenFailure);
  return 0;
}

void CliClose() { HostClose(); }

int32_t CliCount() {
  HostCountUsers();
  return NumUsers;
}

bool CliReadUser(UserRecord& record, int32_t number) {
  return number >= 0 && number < NumUsers && UserBaseRead(record, number);
}

// Records as stored (their RecordNo too), read a chunk at a time.
bool ForEachUser(const std::function<bool(const UserRecord&, int32_t)>& visit) {
  int32_t count = CliCount();
  std::vector<UserRecord> chunk(HostReadChunk);
  for (int32_t first = 0; first < count; first += HostReadChunk) {
    int32_t want = std::min<int32_t>(HostReadChunk, count - first);
    if (UserBaseReadMany(chunk.data(), first, want) != want) return false;
    for (int32_t k = 0; k < want; ++k)
      if (!visit(chunk[k], first + k)) return true;
  }
  return true;
}

int32_t CliUpdateUsers(int32_t first, int32_t count, HostRecordChange change, void* context, std::string& why) {
  notice.clear();
  int32_t stored = HostUpdateUsers(first, count, change, context);
  if (!notice.empty()) why = NoticeText();
  return stored;
}

bool CliAppendUser(UserRecord& record, std::string& why) {
  notice.clear();
  bool ok = HostAppendUser(record);
  if (!ok) why = NoticeText();
  return ok;
}

std::string CliTakeNotice() { return notice.empty() ? "" : NoticeText(); }

bool CliReadOnly() { return HostUserBaseReadOnly(); }
void CliBeginEntry(const char* command) { HostBeginEntry(command); }
void CliEndEntry() { HostEndEntry(); }
