// The apply and list passes of a global change, and the change of one record.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "global/global.h"
#include "host/host.h"
#include "record/cap.h"
#include "record/dates.h"
#include "record/edit_state.h"
#include "record/guard.h"

namespace {

void PrintHeader() {
  HostPrint("\n \x03Name                              \x07\xB3 \x03"
            "Alias                         \x07\xB3 \x03Level\n");
  HostPrint("\x07%.35s\xC1%.31s\xC1%.7s\n", GlobalRule, GlobalRule, GlobalRule);
}

// A user the change leaves as he is is listed, marked, and not counted.
void PrintUserLine(const char* name, const char* alias, uint16_t level, bool same) {
  HostPrint("\x06%-35s\x07\xB3 \x06%-30.30s\x07\xB3 \x06%-5u%s\n", name, alias, unsigned(level),
            same ? "\x07 same" : "");
}

std::string_view NewText() {
  return std::string_view(GlobalChange.NewText, strnlen(GlobalChange.NewText, sizeof GlobalChange.NewText));
}

uint8_t NewDigit() { return static_cast<uint8_t>(GlobalChange.NewText[0] - '0'); }

bool Adding() { return GlobalChange.ChangeMode == ChangeModes::First; }

// Additions and reductions stop at the field's limits instead of wrapping.
int16_t SignedAmount(int16_t value) {
  int32_t result = Adding() ? int32_t(value) + GlobalChange.NewNumber : int32_t(GlobalChange.NewNumber);
  return static_cast<int16_t>(result > 32767 ? 32767 : result);
}

uint16_t LoanedAmount(uint16_t value) {
  if (!Adding()) return GlobalChange.NewNumber;
  return value > GlobalChange.NewNumber ? static_cast<uint16_t>(value - GlobalChange.NewNumber) : 0;
}

uint32_t CreditAmount(uint32_t value) {
  if (!Adding()) return GlobalChange.NewNumber;
  uint64_t sum = uint64_t(value) + GlobalChange.NewNumber;
  return sum > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(sum);
}

uint32_t SwitchFlags(uint32_t flags) {
  return Adding() ? flags | GlobalChange.NewFlags : flags & ~GlobalChange.NewFlags;
}

#define AT(member) offsetof(UserRecord, member), sizeof(UserRecord::member)

// clang-format off
constexpr FieldChange FieldChangeTable[] = {
    {'A', ChangeKind::Number, AT(Level)},         {'B', ChangeKind::Text, AT(Alias)},
    {'C', ChangeKind::Text, AT(Country)},         {'D', ChangeKind::Text, AT(State)},
    {'E', ChangeKind::Text, AT(City)},            {'F', ChangeKind::Text, AT(Company)},
    {'G', ChangeKind::Text, AT(Comment)},         {'H', ChangeKind::Text, AT(ForwardTo)},
    {'I', ChangeKind::Digit, AT(Sex)},            {'J', ChangeKind::Digit, AT(DateFormat)},
    {'K', ChangeKind::Character, AT(DefaultProtocol)}, {'L', ChangeKind::Text, AT(Language)},
    {'M', ChangeKind::FlagsOn, AT(AccessFlags)},  {'N', ChangeKind::FlagsOff, AT(AccessFlags)},
    {'O', ChangeKind::UserFlag, AT(UserFlags)},   {'P', ChangeKind::Number, AT(LogLevel)},
    {'S', ChangeKind::ExpDate, AT(ExpDate)},      {'T', ChangeKind::Number, AT(ExpLevel)},
    {'U', ChangeKind::SwitchFlags, AT(ExpFlagsOn)}, {'V', ChangeKind::SwitchFlags, AT(ExpFlagsOff)},
    {'W', ChangeKind::Credit, AT(NetmailCredit)}, {'1', ChangeKind::Balance, AT(TbTimeBalance)},
    {'2', ChangeKind::Balance, AT(TbKbBalance)},  {'3', ChangeKind::Loaned, AT(TbTimeLoaned)},
    {'4', ChangeKind::Loaned, AT(TbKbLoaned)},    {'5', ChangeKind::Digit, AT(CheckMail)},
    {'6', ChangeKind::Digit, AT(CheckNewFiles)},
};
// clang-format on

#undef AT

}  // namespace

const FieldChange* const FieldChanges = FieldChangeTable;
const size_t FieldChangeCount = sizeof FieldChangeTable / sizeof FieldChangeTable[0];

const FieldChange* FindFieldChange(char key) {
  for (const FieldChange& c : FieldChangeTable)
    if (c.key == key) return &c;
  return nullptr;
}

void ApplyTo(const FieldChange& c, UserRecord& r) {
  const GlobalChangeState& g = GlobalChange;
  uint8_t* p = reinterpret_cast<uint8_t*>(&r) + c.offset;
  switch (c.kind) {
    case ChangeKind::Number: StoreField<uint16_t>(p, g.NewNumber); break;
    case ChangeKind::Text: {
      std::string_view text = NewText();
      size_t n = std::min(text.size(), c.size - 1);
      std::memcpy(p, text.data(), n);
      p[n] = 0;
      break;
    }
    case ChangeKind::Digit: *p = NewDigit(); break;
    case ChangeKind::Character: *p = static_cast<uint8_t>(g.NewText[0]); break;
    case ChangeKind::FlagsOn: StoreField<uint32_t>(p, LoadField<uint32_t>(p) | g.NewFlags); break;
    case ChangeKind::FlagsOff: StoreField<uint32_t>(p, LoadField<uint32_t>(p) & ~g.NewFlags); break;
    case ChangeKind::UserFlag:
      if (g.NewNumber < 32) {
        uint32_t bit = 1u << g.NewNumber;
        StoreField<uint32_t>(p, Adding() ? LoadField<uint32_t>(p) | bit : LoadField<uint32_t>(p) & ~bit);
      }
      break;
    case ChangeKind::ExpDate:
      // A user who never expires keeps no date: days added to none would
      // expire him at his next call.
      if (Adding() && !IsEmptyDate(r.ExpDate)) AddDaysToDate(r.ExpDate, g.NewNumber);
      else r.ExpDate = g.NewExpDate;
      break;
    case ChangeKind::SwitchFlags: StoreField<uint32_t>(p, SwitchFlags(LoadField<uint32_t>(p))); break;
    case ChangeKind::Credit: StoreField<uint32_t>(p, CreditAmount(LoadField<uint32_t>(p))); break;
    case ChangeKind::Balance: StoreField<int16_t>(p, SignedAmount(LoadField<int16_t>(p))); break;
    case ChangeKind::Loaned: StoreField<uint16_t>(p, LoanedAmount(LoadField<uint16_t>(p))); break;
  }
}

namespace {

void ChangeEditRecord() {
  for (const FieldChange& c : FieldChangeTable)
    if (c.key == GlobalChange.FieldKey) ApplyTo(c, EditRecord);
}

}  // namespace

bool ChangeLeavesAsIs(const UserRecord& r) {
  const FieldChange* c = FindFieldChange(GlobalChange.FieldKey);
  return c && c->kind == ChangeKind::ExpDate && Adding() && IsEmptyDate(r.ExpDate);
}

bool ApplyGlobalChange() {
  if (IsUserOnline()) return false;
  ChangeEditRecord();
  return true;
}

namespace {

// Records changed under one lock: a batch is read, changed and written in
// a few calls, and its lines are printed once the lock is let go, so that a
// slow caller never holds other nodes' writes up.
constexpr int32_t PassBatch = 256;

// Why a user who meets the filter was left.
enum class Left : uint8_t { No, Online, Above };

// A line of the pass's report, kept in fixed fields: no heap work per record.
struct PassLine {
  char name[sizeof(UserRecord::Name) + 1];
  char alias[sizeof(UserRecord::Alias) + 1];
  uint16_t level;
  Left left;
  bool same;
};

template <size_t N>
void CopyText(char (&to)[N + 1], const char (&field)[N]) {
  size_t n = strnlen(field, N);
  std::memcpy(to, field, n);
  to[n] = 0;
}

struct PassBatchState {
  std::vector<PassLine> lines;
};

// One record of the pass, as it stands under the lock: the filter and the
// on-line test are asked of the record as found, and the change is made to it.
bool PassChange(UserRecord& record, void* context) {
  auto& batch = *static_cast<PassBatchState*>(context);
  if (!RecordMatchesFilter(record)) return false;
  EditRecord = record;
  // The list was read just before the batch's lock was taken. Under the
  // caller's cap a user above him is left (the value entry gives no more
  // than he holds).
  Left left = IsUserOnlineAsRead(EditRecord) ? Left::Online : AboveCaller(EditRecord) ? Left::Above : Left::No;
  bool same = left == Left::No && ChangeLeavesAsIs(EditRecord);
  bool changed = left == Left::No && !same;
  if (changed) ChangeEditRecord();
  PassLine& line = batch.lines.emplace_back();
  CopyText(line.name, EditRecord.Name);
  CopyText(line.alias, EditRecord.Alias);
  line.level = EditRecord.Level;
  line.left = left;
  line.same = same;
  if (!changed) return false;
  int32_t number = record.RecordNo;
  record = EditRecord;
  record.RecordNo = number;  // stored back where it was read, whatever number its bytes carried
  return true;
}

}  // namespace

void ApplyToMatchingUsers() {
  uint16_t count = 0;
  uint16_t above = 0;
  PrintHeader();
  if (HostUserBaseReadOnly()) {
    HostPrint("\x04The user base is open for reading only: no user was changed.\n");
  } else {
    HostCountUsers();
    HostBeginEntry("global change");
    PassBatchState batch;
    batch.lines.reserve(PassBatch);
    for (int32_t first = 0; first < NumUsers; first += PassBatch) {
      RefreshOnlineList();  // read before the lock, so that the batch finds it read
      batch.lines.clear();
      int32_t size = std::min<int32_t>(PassBatch, NumUsers - first);
      if (HostUpdateUsers(first, size, PassChange, &batch) < 0) break;  // the host has told why
      for (const PassLine& line : batch.lines) {
        if (line.left == Left::Online) {
          HostPrint("\x01%s \x07is currently online.  Unable to modify.\n", line.name);
          continue;
        }
        if (line.left == Left::Above) {
          ++above;
          HostPrint("\x01%s \x07is above your level.  Unable to modify.\n", line.name);
          continue;
        }
        count += !line.same;
        PrintUserLine(line.name, line.alias, line.level, line.same);
      }
    }
    HostEndEntry();
  }
  HostPrint("\x07%u \x02users modified!\n", unsigned(count));
  if (above) HostPrint("\x07%u \x02users above your level were left.\n", unsigned(above));
  HostPrint("\x07\nFinished!  Press \x04[\x01"
            "Enter\x04] \x07To Continue...\t");
}

void ListAffectedUsers() {
  uint16_t count = 0;
  PrintHeader();
  HostInitLineCounter();
  HostLineCounter();
  HostLineCounter();
  // Read a chunk at a time; EditRecord ends as the last record looked at,
  // as reading each into it would leave it.
  static UserRecord chunk[HostReadChunk];
  bool stopped = false;
  for (int first = 0; first < NumUsers && !stopped;) {
    int32_t got = HostReadUsers(first, HostReadChunk, chunk);
    if (got <= 0) {
      ReadEditRecord(first);  // the base shrank: that read fails as it did
      break;
    }
    for (int32_t k = 0; k < got && !stopped; ++k) {
      bool match = RecordMatchesFilter(chunk[k]);
      if (match || k == got - 1) EditRecord = chunk[k];
      if (!match) continue;
      // Under the caller's cap the apply pass would leave him: said as it will be.
      if (AboveCaller(chunk[k])) {
        HostPrint("\x01%s \x07is above your level.  Unable to modify.\n", FieldText(chunk[k].Name).c_str());
      } else {
        bool same = ChangeLeavesAsIs(chunk[k]);
        count += !same;
        PrintUserLine(FieldText(chunk[k].Name).c_str(), FieldText(chunk[k].Alias).c_str(), chunk[k].Level, same);
      }
      stopped = !HostLineCounter();
    }
    KeepLoadedRecord(true);
    first += got;
  }
  HostPrint("\x07%u \x02users would be affected!\n", unsigned(count));
  HostPrint("\x07\nPress \x04[\x01"
            "Enter\x04] \x07To Continue...\t");
}
