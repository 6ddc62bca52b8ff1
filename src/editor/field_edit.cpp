// Field editing behind Enter: every field of the three record pages has one
// fixed editor (a titled box, the flag panel, a pick list, or a key press
// that flips or cycles the value), which changes EditRecord in place.
#include "editor/field_edit.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

#include "editor/editor.h"
#include "editor/page_fields.h"
#include "host/host.h"
#include "input/field_box.h"
#include "input/flag_panel.h"
#include "input/line_editor.h"
#include "record/cap.h"

namespace {

// Room for any value of a 32-bit field as text, "-2147483648" included.
char NumberText[12];

uint8_t* FieldBytes(const PageField& a) { return reinterpret_cast<uint8_t*>(&EditRecord) + a.offset; }

int64_t LoadNumber(const uint8_t* p, int kind) {
  switch (kind) {
    case NumU8: return *p;
    case NumU16: return LoadField<uint16_t>(p);
    case NumI16: return LoadField<int16_t>(p);
    case NumU32: return LoadField<uint32_t>(p);
    default: return LoadField<int32_t>(p);
  }
}

void StoreNumber(uint8_t* p, int kind, int64_t v) {
  switch (kind) {
    case NumU8: *p = static_cast<uint8_t>(v); break;
    case NumU16: StoreField(p, static_cast<uint16_t>(v)); break;
    case NumI16: StoreField(p, static_cast<int16_t>(v)); break;
    case NumU32: StoreField(p, static_cast<uint32_t>(v)); break;
    default: StoreField(p, static_cast<int32_t>(v)); break;
  }
}

void NumberRange(int kind, int64_t& low, int64_t& high) {
  switch (kind) {
    case NumU8: low = 0, high = 255; break;
    case NumU16: low = 0, high = 65535; break;
    case NumI16: low = -32768, high = 32767; break;
    case NumU32: low = 0, high = 4294967295LL; break;
    default: low = -2147483648LL, high = 2147483647LL; break;
  }
}

void FormatNumber(int64_t v, int kind) {
  switch (kind) {
    case NumU8:
    case NumI16: snprintf(NumberText, sizeof NumberText, "%i", static_cast<int>(v)); break;
    case NumU16: snprintf(NumberText, sizeof NumberText, "%u", static_cast<unsigned>(v)); break;
    case NumU32: snprintf(NumberText, sizeof NumberText, "%lu", static_cast<unsigned long>(v)); break;
    default: snprintf(NumberText, sizeof NumberText, "%li", static_cast<long>(v)); break;
  }
}

bool IsLevel(const PageField& a) {
  return a.offset == offsetof(UserRecord, Level) || a.offset == offsetof(UserRecord, ExpLevel);
}
// The sets whose flags give access; a flag switched on in Ex.FlagsOff takes it away.
bool GivesAccess(const PageField& a) {
  return a.offset == offsetof(UserRecord, AccessFlags) || a.offset == offsetof(UserRecord, ExpFlagsOn);
}

// Values beyond the field's range are held at its limit instead of wrapping;
// under the caller's cap a level is held at his own.
void EditNumber(const PageField& a) {
  uint8_t* p = FieldBytes(a);
  int64_t value = LoadNumber(p, a.mode);
  FormatNumber(value, a.mode);
  EditInBox(a.column, a.row, a.width, NumberText, a.title, EditDigits, sizeof NumberText);
  int64_t low, high;
  NumberRange(a.mode, low, high);
  if (IsLevel(a)) high = HighestLevelToGive(static_cast<uint16_t>(value));
  StoreNumber(p, a.mode, ClampedNumber(NumberText, low, high));
}

void EditFlags(const PageField& a) {
  uint8_t* p = FieldBytes(a);
  FlagPanelBytes(a.column, a.row, p, GivesAccess(a) ? FlagsToGive(LoadField<uint32_t>(p)) : ~0u);
}

void EditText(const PageField& a) {
  char* text = reinterpret_cast<char*>(FieldBytes(a));
  // A text stored by another program without its terminator gets one inside
  // the field, so that the editor never reads past it.
  char last = text[a.size - 1];
  if (strnlen(text, a.size) == a.size) last = text[a.size - 1] = 0;
  EditInBox(a.column, a.row, a.width, text, a.title, a.mode, a.size);
  // The line editor ends its buffer with a zero; a byte that stood there
  // after the terminator is the host's and is put back.
  if (strnlen(text, a.size) < a.size - 1) text[a.size - 1] = last;
}

void EditPassword(const PageField& a) {
  char typed[17] = {};
  EditInBox(a.column, a.row, a.width, typed, a.title, a.mode, sizeof typed);
  if (typed[0]) SetFieldText(EditRecord.Password, typed);
}

void EditProtocol(const PageField& a) {
  char text[2] = {EditRecord.DefaultProtocol, 0};
  EditInBox(a.column, a.row, a.width, text, a.title, a.mode, sizeof text);
  EditRecord.DefaultProtocol = text[0];
}

// The pick lists: a title, the values' names and "No Change".
struct ChoiceList {
  size_t offset;
  const char* title;
  const char* const* names;
  int count;
};
constexpr ChoiceList ChoiceLists[] = {
    {offsetof(UserRecord, Sex), "Sex Type", SexNames, 3},
    {offsetof(UserRecord, DateFormat), "Date Type", DateFormatNames, 3},
    {offsetof(UserRecord, LogLevel), "Log Level", LogLevelNames, 4},
};
constexpr int ChoiceWidth = 13;  // of a name in the box

// The pick list's frame and options at column 40 from ROW; returns the
// highest value it offers.
int DrawChoice(size_t offset, int row) {
  const ChoiceList* list = &ChoiceLists[2];
  for (const ChoiceList& l : ChoiceLists)
    if (l.offset == offset) list = &l;
  HostGotoXY(40, row);
  std::string fill(ChoiceWidth - std::strlen(list->title), '\xCD');
  HostPrint("\x01\xC9\xB5 \x03%s \x01\xC6%s\xBB", list->title, fill.c_str());
  for (int n = 0; n <= list->count; ++n) {
    HostGotoXY(40, row + 1 + n);
    HostPrint("\xBA \x07%d. %-*s\x01\xBA", n, ChoiceWidth, n < list->count ? list->names[n] : "No Change");
  }
  HostGotoXY(40, row + 2 + list->count);
  HostPrint("\xC8\xB5 \x03Please Select \x01\xC6\xBC");
  return list->count - 1;
}

void ChoiceBox(const PageField& a) {
  int highest = DrawChoice(a.offset, a.row);
  char key = HostWaitKey();
  if (key >= '0' && key <= '0' + highest) StoreNumber(FieldBytes(a), a.size == 1 ? NumU8 : NumU16, key - '0');
}

void CycleLoginCheck(const PageField& a) {
  uint8_t& value = *FieldBytes(a);
  HostGotoXY(a.column, a.row);
  switch (value) {
    case 0:
      value = 1;
      HostPrint("\x06Yes");
      break;
    case 1:
      value = 2;
      HostPrint("\x06"
                "Ask");
      break;
    case 2:
      value = 0;
      HostPrint("\x06No ");
      break;
    default: break;  // a value the cycle does not know stays as it is
  }
}

}  // namespace

bool EditCurrentField() {
  RecordModified = true;
  const PageField* a = FindPageField(CurrentPage, CurrentField);
  if (!a) return false;
  switch (a->kind) {
    case ActText: EditText(*a); return true;
    case ActNumber: EditNumber(*a); return true;
    case ActDate: EditInBox(a->column, a->row, 8, FieldBytes(*a), a->title, KindDate); return true;
    case ActTime: EditInBox(a->column, a->row, 8, FieldBytes(*a), a->title, KindTime); return true;
    case ActFlags: EditFlags(*a); return true;
    case ActChoice: ChoiceBox(*a); return true;
    case ActToggle: ToggleUserFlag(a->mask, a->column, a->row); return false;
    case ActCycle: CycleLoginCheck(*a); return false;
    case ActRipFlip: EditRecord.RipFont ^= 1; return true;
    case ActProtocol: EditProtocol(*a); return true;
    case ActPassword: EditPassword(*a); return true;
  }
  return false;
}
