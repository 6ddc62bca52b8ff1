// The apply and list passes of a global change, and the change of one record.
#include <cstring>
#include <string_view>

#include "global/global.h"
#include "host/host.h"
#include "record/dates.h"
#include "record/edit_state.h"
#include "record/guard.h"

namespace {

void PrintHeader() {
  HostPrint("\n \x03Name                              \x07\xB3 \x03" "Alias                         \x07\xB3 \x03Level\n");
  HostPrint("\x07%.35s\xC1%.31s\xC1%.7s\n", GlobalRule, GlobalRule, GlobalRule);
}

void PrintUserLine() {
  HostPrint("\x06%-35s\x07\xB3 \x06%-30.30s\x07\xB3 \x06%-5u\n", FieldText(EditRecord.Name).c_str(),
            FieldText(EditRecord.Alias).c_str(), unsigned(EditRecord.Level));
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

}  // namespace

bool ApplyGlobalChange() {
  if (IsUserOnline()) return false;
  UserRecord& r = EditRecord;
  const GlobalChangeState& g = GlobalChange;
  switch (g.FieldKey) {
    case 'A': r.Level = g.NewNumber; break;
    case 'B': SetFieldText(r.Alias, NewText()); break;
    case 'C': SetFieldText(r.Country, NewText()); break;
    case 'D': SetFieldText(r.State, NewText()); break;
    case 'E': SetFieldText(r.City, NewText()); break;
    case 'F': SetFieldText(r.Company, NewText()); break;
    case 'G': SetFieldText(r.Comment, NewText()); break;
    case 'H': SetFieldText(r.ForwardTo, NewText()); break;
    case 'I': r.Sex = NewDigit(); break;
    case 'J': r.DateFormat = NewDigit(); break;
    case 'K': r.DefaultProtocol = g.NewText[0]; break;
    case 'L': SetFieldText(r.Language, NewText()); break;
    case 'M': r.AccessFlags |= g.NewFlags; break;
    case 'N': r.AccessFlags &= ~g.NewFlags; break;
    case 'O':
      if (g.NewNumber < 32) {
        if (Adding()) r.UserFlags |= 1u << g.NewNumber;
        else r.UserFlags &= ~(1u << g.NewNumber);
      }
      break;
    case 'P': r.LogLevel = g.NewNumber; break;
    case 'S':
      if (Adding()) AddDaysToDate(r.ExpDate, g.NewNumber);
      else r.ExpDate = g.NewExpDate;
      break;
    case 'T': r.ExpLevel = g.NewNumber; break;
    case 'U': r.ExpFlagsOn = SwitchFlags(r.ExpFlagsOn); break;
    case 'V': r.ExpFlagsOff = SwitchFlags(r.ExpFlagsOff); break;
    case 'W': r.NetmailCredit = CreditAmount(r.NetmailCredit); break;
    case '1': r.TbTimeBalance = SignedAmount(r.TbTimeBalance); break;
    case '2': r.TbKbBalance = SignedAmount(r.TbKbBalance); break;
    case '3': r.TbTimeLoaned = LoanedAmount(r.TbTimeLoaned); break;
    case '4': r.TbKbLoaned = LoanedAmount(r.TbKbLoaned); break;
    case '5': r.CheckMail = NewDigit(); break;
    case '6': r.CheckNewFiles = NewDigit(); break;
  }
  return true;
}

void ApplyToMatchingUsers() {
  uint16_t count = 0;
  PrintHeader();
  for (int n = 0; n < NumUsers; ++n) {
    if (!UserMatchesFilter(static_cast<uint16_t>(n))) continue;
    if (ApplyGlobalChange()) {
      ++count;
      PrintUserLine();
      // Stored back where it was read, whatever number its bytes carry: a
      // stale number would overwrite another user or append a copy.
      EditRecord.RecordNo = n;
      HostWriteUser(EditRecord);  // one whole-record store per changed user
    } else {
      HostPrint("\x01%s \x07is currently online.  Unable to modify.\n", FieldText(EditRecord.Name).c_str());
    }
  }
  HostPrint("\x07%u \x02users modified!\n", unsigned(count));
  HostPrint("\x07\nFinished!  Press \x04[\x01" "Enter\x04] \x07To Continue...\t");
}

void ListAffectedUsers() {
  uint16_t count = 0;
  PrintHeader();
  HostInitLineCounter();
  HostLineCounter();
  HostLineCounter();
  for (int n = 0; n < NumUsers; ++n) {
    if (!UserMatchesFilter(static_cast<uint16_t>(n))) continue;
    ++count;
    PrintUserLine();
    if (!HostLineCounter()) break;
  }
  HostPrint("\x07%u \x02users would be affected!\n", unsigned(count));
  HostPrint("\x07\nPress \x04[\x01" "Enter\x04] \x07To Continue...\t");
}
