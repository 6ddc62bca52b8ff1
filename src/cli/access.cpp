#include "cli/access.h"

#include <algorithm>
#include <vector>

#include <unistd.h>

#include <cstdio>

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

// The notice's first line of text, without its colour bytes.
std::string NoticeText() {
  std::string line;
  for (char c : notice) {
    if (c == '\n' && !line.empty()) break;
    if (static_cast<unsigned char>(c) >= 0x20) line += c;
  }
  notice.clear();
  return line.empty() ? "the store failed" : line;
}

}  // namespace

int CliFail(const std::string& message, int status) {
  std::fprintf(stderr, "torvex: %s\n", message.c_str());
  return status;
}

int CliOpen(const HostSettings& settings) {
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
