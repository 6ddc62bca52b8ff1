// change, delete and undelete: the global change's fields and rules over
// the users who meet the filter, previewed unless --yes.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "cli/codec.h"
#include "cli/common.h"
#include "cli/output.h"
#include "global/global.h"
#include "host/services/services.h"
#include "record/edit_state.h"
#include "record/guard.h"

namespace {

// The command line's field names for the global change's menu keys.
struct ChangeName {
  const char* field;
  char key, offKey;  // offKey: the key of "off" where it differs (access flags)
};
// clang-format off
constexpr ChangeName ChangeNames[] = {
    {"level", 'A', 0},          {"alias", 'B', 0},          {"country", 'C', 0},       {"state", 'D', 0},
    {"city", 'E', 0},           {"company", 'F', 0},        {"comment", 'G', 0},       {"forward_to", 'H', 0},
    {"sex", 'I', 0},            {"date_format", 'J', 0},    {"default_protocol", 'K', 0}, {"language", 'L', 0},
    {"access_flags", 'M', 'N'}, {"user_flags", 'O', 0},     {"log_level", 'P', 0},     {"exp_date", 'S', 0},
    {"exp_level", 'T', 0},      {"exp_flags_on", 'U', 0},   {"exp_flags_off", 'V', 0}, {"netmail_credit", 'W', 0},
    {"tb_time_balance", '1', 0}, {"tb_kb_balance", '2', 0}, {"tb_time_loaned", '3', 0}, {"tb_kb_loaned", '4', 0},
    {"check_mail", '5', 0},     {"check_new_files", '6', 0},
};
// clang-format on

// The actions each kind of change takes, with the mode each selects.
bool ActionMode(ChangeKind kind, const std::string& action, ChangeModes& mode) {
  auto is = [&](const char* a, ChangeModes m) {
    if (action != a) return false;
    mode = m;
    return true;
  };
  switch (kind) {
    case ChangeKind::Number:
    case ChangeKind::Text:
    case ChangeKind::Digit:
    case ChangeKind::Character: return is("set", ChangeModes::First);
    case ChangeKind::FlagsOn:
    case ChangeKind::FlagsOff: return is("on", ChangeModes::First) || is("off", ChangeModes::First);
    case ChangeKind::UserFlag:
    case ChangeKind::SwitchFlags: return is("on", ChangeModes::First) || is("off", ChangeModes::Second);
    case ChangeKind::ExpDate:
    case ChangeKind::Credit:
    case ChangeKind::Balance: return is("add", ChangeModes::First) || is("set", ChangeModes::Second);
    case ChangeKind::Loaned: return is("reduce", ChangeModes::First) || is("set", ChangeModes::Second);
  }
  return false;
}

const char* ActionsOf(ChangeKind kind) {
  switch (kind) {
    case ChangeKind::FlagsOn:
    case ChangeKind::FlagsOff:
    case ChangeKind::UserFlag:
    case ChangeKind::SwitchFlags: return "on or off";
    case ChangeKind::ExpDate:
    case ChangeKind::Credit:
    case ChangeKind::Balance: return "add or set";
    case ChangeKind::Loaned: return "reduce or set";
    default: return "set";
  }
}

// Sets GlobalChange for FIELD ACTION VALUE; the change, or null with why.
const FieldChange* PrepareChange(const std::string& field, const std::string& action, const std::string& value,
                                 const RecordField*& shown, std::string& error) {
  const ChangeName* name = nullptr;
  for (const ChangeName& n : ChangeNames)
    if (field == n.field) name = &n;
  if (!name) {
    error = "'" + field + "' is no field of the global change; these are:";
    for (const ChangeName& n : ChangeNames) error += std::string(" ") + n.field;
    return nullptr;
  }
  shown = FindRecordField(name->field);
  char key = action == "off" && name->offKey ? name->offKey : name->key;
  const FieldChange* c = FindFieldChange(key);
  GlobalChange = GlobalChangeState{};
  GlobalChange.FieldKey = key;
  if (!ActionMode(c->kind, action, GlobalChange.ChangeMode)) {
    error = field + " takes " + ActionsOf(c->kind) + ", not '" + action + "'";
    return nullptr;
  }
  bool adding = GlobalChange.ChangeMode == ChangeModes::First;
  std::string why;
  int64_t number = 0;
  switch (c->kind) {
    case ChangeKind::Text:
    case ChangeKind::Character:
    case ChangeKind::Digit:
    case ChangeKind::Number: {
      // The value must be one the field can hold.
      UserRecord scratch{};
      why = DecodeField(value, false, *shown, scratch);
      if (!why.empty()) break;
      if (c->kind == ChangeKind::Text) {
        std::string bytes;
        ToCp437(value, bytes, why);
        if (bytes.size() >= c->size)
          why = "'" + value + "' is longer than " + std::to_string(c->size - 1) + " characters";
        std::memcpy(GlobalChange.NewText, bytes.data(), std::min(bytes.size(), sizeof GlobalChange.NewText - 1));
      } else if (c->kind == ChangeKind::Character) {
        GlobalChange.NewText[0] = static_cast<char>(*(reinterpret_cast<uint8_t*>(&scratch) + c->offset));
      } else if (c->kind == ChangeKind::Digit) {
        uint8_t v = *(reinterpret_cast<uint8_t*>(&scratch) + c->offset);
        if (v > 9) why = "'" + value + "' is no digit 0 to 9";
        GlobalChange.NewText[0] = char('0' + v);
      } else {
        GlobalChange.NewNumber = LoadField<uint16_t>(reinterpret_cast<uint8_t*>(&scratch) + c->offset);
      }
      break;
    }
    case ChangeKind::FlagsOn:
    case ChangeKind::FlagsOff:
    case ChangeKind::SwitchFlags: ParseFlagLetters(value, GlobalChange.NewFlags, why); break;
    case ChangeKind::UserFlag: {
      uint32_t mask = 0;
      if (ParseUserFlags(value, mask, why) && std::popcount(mask) != 1) why = "name one user flag";
      if (why.empty()) GlobalChange.NewNumber = uint16_t(std::countr_zero(mask));
      break;
    }
    case ChangeKind::ExpDate:
      if (adding) {
        if (ParseCount("days", value, 0, 65535, number, why)) GlobalChange.NewNumber = uint16_t(number);
      } else {
        ParseIsoDate(value, GlobalChange.NewExpDate, why);
      }
      break;
    case ChangeKind::Credit:
    case ChangeKind::Balance:
    case ChangeKind::Loaned:
      // The editor's amounts are 16-bit; balances stop at 32767.
      if (ParseCount(field, value, 0, c->kind == ChangeKind::Balance ? 32767 : 65535, number, why))
        GlobalChange.NewNumber = uint16_t(number);
      break;
  }
  if (!why.empty()) {
    error = field + ": " + why;
    return nullptr;
  }
  return c;
}

// A user's line of the report, printed once its batch is stored.
struct PassLine {
  int32_t number;
  bool changed;
  std::string text;
};

struct Pass {
  const FieldChange* change;
  const RecordField* shown;
  bool apply;
  bool report = true;  // on-line users said on stderr (once: not in the count before a store)
  int matched = 0, changed = 0, skipped = 0;
  std::string out;              // the preview's lines
  std::vector<PassLine> lines;  // the batch's, when applying
};

std::string NameOf(const UserRecord& r) { return TerminalSafe(FromCp437(r.Name, strnlen(r.Name, sizeof r.Name))); }

// One user, as the record stands (under its lock when applying).
bool PassRecord(UserRecord& record, void* context) {
  Pass& p = *static_cast<Pass*>(context);
  int32_t number = record.RecordNo;
  if (!Selected(record, number)) return false;
  ++p.matched;
  if (IsUserOnlineAsRead(record)) {
    ++p.skipped;
    if (p.report)
      CliFail("record " + std::to_string(number + 1) + " (" + NameOf(record) + ") is on line: skipped", 0);
    return false;
  }
  UserRecord after = record;
  ApplyTo(*p.change, after);
  bool changed = std::memcmp(&after, &record, sizeof after) != 0;
  // The line is made only where it is shown: the count that --max is held
  // against needs none.
  if (p.report || p.apply) {
    Column c{p.shown->name, p.shown};
    std::string before = TerminalSafe(EncodeField(record, number, c).text);
    std::string now = TerminalSafe(EncodeField(after, number, c).text);
    std::string line = "record " + std::to_string(number + 1) + " (" + NameOf(record) + "): " + p.shown->name +
                       " " + before + " -> " + now + (before == now ? " (unchanged)" : "") + "\n";
    if (p.apply) p.lines.push_back({number, changed, std::move(line)});
    else p.out += line;
  }
  if (!p.apply) {
    p.changed += changed;
    return false;
  }
  // Only a record whose bytes change is stored: the store's count is then
  // the count of these, in order.
  if (!changed) return false;
  record = after;
  return true;
}

// The batch's lines: of the users stored (the first stored of those
// changed) and of the users before the one the store failed at.
void PrintStored(const Pass& p, int32_t stored, bool failed) {
  int32_t failedAt = INT32_MAX, changed = 0;
  for (const PassLine& line : p.lines)
    if (line.changed && changed++ == stored) failedAt = line.number;
  std::string out;
  for (const PassLine& line : p.lines)
    if (!failed || line.number < failedAt) out += line.text;
  std::fputs(out.c_str(), stdout);
}

constexpr int32_t Batch = 256;

int RunChange(const char* command, const HostSettings& s, const Arguments& a, const std::string& field,
              const std::string& action, const std::string& value) {
  std::string error;
  Pass pass{};
  pass.change = PrepareChange(field, action, value, pass.shown, error);
  if (!pass.change) return CliFail(std::string(command) + ": " + error, ExitUsage);
  int64_t max = -1;
  if (a.Has("--max") && !ParseCount("--max", a.Value("--max"), 0, 32767, max, error))
    return CliFail(error, ExitUsage);
  OpenBase base(s);
  if (base.status) return base.status;
  if (int status = ResolveSelectedRecords()) return status;
  bool yes = a.Has("--yes");
  if (yes && CliReadOnly())
    return CliFail("the user base is open for reading only: nothing was changed", ExitFileError);

  // The preview, and with --yes the count that --max is held against.
  Pass preview = pass;
  preview.apply = false;
  preview.report = !yes;
  RefreshOnlineList();
  ForEachUser([&](const UserRecord& r, int32_t n) {
    UserRecord copy = r;
    copy.RecordNo = n;
    PassRecord(copy, &preview);
    return true;
  });
  if (preview.matched == 0) return CliFail(std::string(command) + ": no user meets the filter", ExitNoMatch);
  int32_t total = CliCount();
  if (max >= 0 && preview.matched > max)
    return CliFail(std::to_string(preview.matched) + " users meet the filter, more than --max " +
                       std::to_string(max) + ": nothing was changed",
                   ExitRefused);
  if (max < 0 && preview.matched == total)
    return CliFail("the filter meets every user (" + std::to_string(total) +
                       "): give --max N to change them all; nothing was changed",
                   ExitRefused);
  if (!yes) {
    std::fputs(preview.out.c_str(), stdout);
    std::printf("%s would be changed; run again with --yes to change them\n",
                Counted(preview.changed, "user").c_str());
    return ExitRefused;
  }

  pass.apply = true;
  std::string journalCommand = std::string(command) + " " + field + " " + action + " " + value;
  CliBeginEntry(journalCommand.c_str());
  int status = ExitNormal;
  for (int32_t first = 0; first < total && status == ExitNormal; first += Batch) {
    RefreshOnlineList();  // read before the lock, so that the batch finds it read
    pass.lines.clear();
    std::string why;
    int32_t stored = CliUpdateUsers(first, std::min(Batch, total - first), PassRecord, &pass, why);
    bool failed = stored < 0 || !why.empty();
    stored = std::max(stored, 0);
    PrintStored(pass, stored, failed);
    pass.changed += stored;
    if (failed) status = CliFail(why.empty() ? "the store failed" : why, ExitFileError);
  }
  CliEndEntry();
  if (status && pass.changed == 0) std::printf("nothing was stored");
  else std::printf("%s changed", Counted(pass.changed, "user").c_str());
  if (pass.skipped) std::printf(", %d on line skipped", pass.skipped);
  if (status && pass.changed) std::printf("; then the store failed: the rest were not changed");
  std::printf("\n");
  if (status) return status;
  if (pass.skipped) return pass.changed ? ExitPartial : ExitRefused;
  return ExitNormal;
}

int DeleteFlag(const char* command, const HostSettings& s, const CliArgs& args, const char* action) {
  Arguments a;
  if (int st = CommandArguments(command, args, {{"--yes", false}, {"--max", true}}, true, a); st >= 0) return st;
  if (!a.words.empty())
    return CliFail(std::string(command) + ": unexpected argument '" + a.words[0] + "'", ExitUsage);
  return RunChange(command, s, a, "user_flags", action, "deleted");
}

}  // namespace

int CliChange(const HostSettings& s, const CliArgs& args) {
  Arguments a;
  if (int st = CommandArguments("change", args, {{"--yes", false}, {"--max", true}}, true, a); st >= 0) return st;
  if (a.words.size() != 3) return CliFail("change takes FIELD ACTION VALUE (see torvex help change)", ExitUsage);
  return RunChange("change", s, a, a.words[0], a.words[1], a.words[2]);
}

int CliDelete(const HostSettings& s, const CliArgs& args) { return DeleteFlag("delete", s, args, "on"); }
int CliUndelete(const HostSettings& s, const CliArgs& args) { return DeleteFlag("undelete", s, args, "off"); }
