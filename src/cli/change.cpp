// change, delete and undelete: the global change's fields and rules over
// the users who meet the filter, previewed unless --yes.
#include <algorithm>
#include <charconv>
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

// A user's line of the report, printed once its batch is stored: where
// it ends in the batch's text.
struct PassLine {
  int32_t number;
  bool changed;
  size_t end;
};

struct Pass {
  const FieldChange* change;
  const RecordField* shown;
  bool apply;
  bool everyone;      // no criterion: no record is asked whether it meets the filter
  std::string label;  // "): FIELD "
  int matched = 0, changed = 0, skipped = 0;
  std::string out;              // the lines: the preview's, or the batch's when applying
  std::vector<PassLine> lines;  // the batch's, when applying
  size_t valueAt = 0;           // where the line being written shows the value before
};

std::string NameOf(const UserRecord& r) { return TerminalSafe(FromCp437(r.Name, strnlen(r.Name, sizeof r.Name))); }

bool PlainAscii(std::string_view text) {
  for (char c : text)
    if (c < 0x20 || c > 0x7E) return false;
  return true;
}

void AppendName(std::string& out, const UserRecord& r) {
  std::string_view name(r.Name, strnlen(r.Name, sizeof r.Name));
  if (PlainAscii(name)) out.append(name);
  else out += NameOf(r);
}

void AppendNumber(std::string& out, int32_t n) {
  char text[16];
  out.append(text, size_t(std::to_chars(text, text + sizeof text, n).ptr - text));
}

// The shown field's value as TerminalSafe shows it; plain ASCII, the
// common value, as it stands.
void AppendShown(Pass& p, const UserRecord& record, int32_t number) {
  size_t at = p.out.size();
  AppendField(p.out, record, number, Column{p.shown->name, p.shown});
  if (PlainAscii(std::string_view(p.out).substr(at))) return;
  std::string value = p.out.substr(at);
  p.out.resize(at);
  p.out += TerminalSafe(value);
}

// "record N (NAME): FIELD BEFORE", the start of the user's line.
void BeginLine(Pass& p, const UserRecord& record, int32_t number) {
  p.out += "record ";
  AppendNumber(p.out, number + 1);
  p.out += " (";
  AppendName(p.out, record);
  p.out += p.label;
  p.valueAt = p.out.size();
  AppendShown(p, record, number);
}

// " -> NOW" once changed, and " (unchanged)" where the two show alike.
void EndLine(Pass& p, const UserRecord& record, int32_t number) {
  size_t arrow = p.out.size();
  p.out += " -> ";
  AppendShown(p, record, number);
  std::string_view shown(p.out);
  p.out += shown.substr(p.valueAt, arrow - p.valueAt) == shown.substr(arrow + 4) ? " (unchanged)\n" : "\n";
}

// One user, as the record stands (under its lock when applying): changed
// in place, as the change touches its field's bytes alone.
bool PassRecord(UserRecord& record, void* context) {
  Pass& p = *static_cast<Pass*>(context);
  int32_t number = record.RecordNo;
  if (!p.everyone && !Selected(record, number)) return false;
  ++p.matched;
  if (IsUserOnlineAsRead(record)) {
    ++p.skipped;
    CliFail("record " + std::to_string(number + 1) + " (" + NameOf(record) + ") is on line: skipped", 0);
    return false;
  }
  uint8_t* field = reinterpret_cast<uint8_t*>(&record) + p.change->offset;
  uint8_t was[LongestTextField];  // no field of the change is longer than the longest text
  size_t size = std::min(p.change->size, sizeof was);
  std::memcpy(was, field, size);
  BeginLine(p, record, number);
  ApplyTo(*p.change, record);
  bool changed = std::memcmp(was, field, size) != 0;
  EndLine(p, record, number);
  if (!p.apply) {
    p.changed += changed;
    return false;
  }
  p.lines.push_back({number, changed, p.out.size()});
  // Only a record whose bytes change is stored: the store's count is then
  // the count of these, in order.
  return changed;
}

// The batch's lines: of the users stored (the first stored of those
// changed) and of the users before the one the store failed at. The lines
// go in record order, so that these are the first of them.
void PrintStored(const Pass& p, int32_t stored, bool failed) {
  int32_t changed = 0;
  size_t end = 0;
  for (const PassLine& line : p.lines) {
    if (failed && line.changed && changed++ == stored) break;
    end = line.end;
  }
  std::fwrite(p.out.data(), 1, end, stdout);
}

// The users who meet the filter: the count that --max and the rule of
// every user are held against, before anything is stored.
int32_t CountSelected(const Pass& p) {
  if (p.everyone) return CliCount();
  int32_t matched = 0;
  ForEachUser([&](const UserRecord& r, int32_t n) {
    matched += Selected(r, n);
    return true;
  });
  return matched;
}

// The preview: every user's line, and the count of those it would change.
void Preview(Pass& p) {
  p.apply = false;
  RefreshOnlineList();
  ForEachUser([&](const UserRecord& r, int32_t n) {
    UserRecord copy = r;
    copy.RecordNo = n;
    PassRecord(copy, &p);
    return true;
  });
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
  pass.everyone = FilterIsEmpty();
  pass.label = std::string("): ") + pass.shown->name + " ";
  bool yes = a.Has("--yes");
  if (yes && CliReadOnly())
    return CliFail("the user base is open for reading only: nothing was changed", ExitFileError);

  // The preview, and with --yes the count alone.
  Pass preview = pass;
  if (!yes) Preview(preview);
  int32_t matched = yes ? CountSelected(pass) : preview.matched;
  if (matched == 0) return CliFail(std::string(command) + ": no user meets the filter", ExitNoMatch);
  int32_t total = CliCount();
  if (max >= 0 && matched > max)
    return CliFail(std::to_string(matched) + " users meet the filter, more than --max " + std::to_string(max) +
                       ": nothing was changed",
                   ExitRefused);
  if (max < 0 && matched == total)
    return CliFail("the filter meets every user (" + std::to_string(total) +
                       "): give --max N to change them all; nothing was changed",
                   ExitRefused);
  if (!yes) {
    std::fwrite(preview.out.data(), 1, preview.out.size(), stdout);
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
    pass.out.clear();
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
