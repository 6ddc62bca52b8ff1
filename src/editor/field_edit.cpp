// Field editing behind Enter: every field of the three record pages has one
// fixed editor (a titled box, the flag panel, a pick list, or a key press
// that flips or cycles the value), which changes EditRecord in place.
#include "editor/field_edit.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

#include "editor/editor.h"
#include "host/host.h"
#include "input/field_box.h"
#include "input/flag_panel.h"
#include "input/line_editor.h"

namespace {

enum ActionKind {
  ActText,      // text box on the field's bytes
  ActNumber,    // number box through NumberText
  ActDate,      // date box
  ActTime,      // time box
  ActFlags,     // flag panel on a 32-bit set
  ActChoice,    // numbered pick list
  ActToggle,    // one UserFlags bit
  ActCycle,     // login check: No, Yes, Ask
  ActRipFlip,   // RIP font: bit 0 inverted
  ActProtocol,  // one upper-cased character
  ActPassword,  // typed into an empty, masked box
};

enum NumberKind { NumU8, NumU16, NumI16, NumU32, NumI32 };

struct FieldAction {
  int page, field;
  ActionKind kind;
  size_t offset, size;  // the field's bytes in UserRecord
  int column, row, width;
  const char* title;
  int mode;       // line-editor mode of text boxes; NumberKind of numbers
  uint32_t mask;  // UserFlags bit of a toggle
};

#define AT(member) offsetof(UserRecord, member), sizeof(UserRecord::member)

constexpr FieldAction Actions[] = {
    // Page 1: personal data.
    {1, 1, ActText, AT(Name), 15, 4, 35, "Enter New Name", EditAny, 0},
    {1, 2, ActText, AT(Alias), 15, 4, 35, "Enter New Alias", EditAny, 0},
    {1, 3, ActPassword, AT(Password), 15, 5, 16, "Enter New PassWord", EditAny | EditMasked, 0},
    {1, 4, ActText, AT(City), 15, 7, 25, "Enter New City", EditAny, 0},
    {1, 5, ActText, AT(State), 15, 8, 25, "Enter New State", EditAny, 0},
    {1, 6, ActText, AT(Country), 15, 8, 25, "Enter New Country", EditAny, 0},
    {1, 7, ActText, AT(Address1), 15, 11, 50, "Enter Address Line 1", EditAny, 0},
    {1, 8, ActText, AT(Address2), 15, 11, 50, "Enter Address Line 2", EditAny, 0},
    {1, 9, ActText, AT(Address3), 15, 11, 50, "Enter Address Line 3", EditAny, 0},
    {1, 10, ActText, AT(ForwardTo), 15, 5, 35, "Enter the Username to Forward Mail To", EditAny, 0},
    {1, 11, ActNumber, AT(Level), 15, 8, 5, "Enter the User Level", NumU16, 0},
    {1, 12, ActFlags, AT(AccessFlags), 15, 8, 0, nullptr, 0, 0},
    {1, 13, ActDate, AT(ExpDate), 24, 13, 8, "Enter the Expiration Date", 0, 0},
    {1, 14, ActNumber, AT(ExpLevel), 24, 13, 5, "Enter Fallback Level After Expiration", NumU16, 0},
    {1, 15, ActFlags, AT(ExpFlagsOn), 24, 13, 0, nullptr, 0, 0},
    {1, 16, ActFlags, AT(ExpFlagsOff), 24, 13, 0, nullptr, 0, 0},
    {1, 17, ActText, AT(Comment), 1, 16, 76, "Enter a Comment", EditAny, 0},
    {1, 18, ActText, AT(VoicePhone), 40, 6, 15, "Enter the Voice Telephone Number", EditAny, 0},
    {1, 19, ActText, AT(DataPhone), 40, 6, 15, "Enter the Data Telephone Number", EditAny, 0},
    {1, 20, ActText, AT(FaxPhone), 40, 6, 15, "Enter the Fax Telephone Number", EditAny, 0},
    {1, 21, ActDate, AT(BirthDate), 40, 6, 8, "Enter the Birthdate", 0, 0},
    {1, 22, ActChoice, AT(Sex), 40, 7, 0, nullptr, 0, 0},
    {1, 23, ActChoice, AT(DateFormat), 40, 8, 0, nullptr, 0, 0},
    {1, 24, ActNumber, AT(ScreenLength), 40, 9, 5, "Enter the Screen Length", NumU16, 0},
    {1, 25, ActProtocol, AT(DefaultProtocol), 40, 10, 1, "Enter the Default Protocol Key", EditUpper, 0},
    {1, 26, ActText, AT(Language), 40, 11, 8, "Enter the Language", EditUpper, 0},
    {1, 27, ActChoice, AT(LogLevel), 40, 12, 0, nullptr, 0, 0},
    // The whole 32-bit credit, so that a credit above 65535 survives.
    {1, 28, ActNumber, AT(NetmailCredit), 40, 10, 10, "Enter the Netmail Credit", NumU32, 0},
    {1, 29, ActDate, AT(FirstDate), 40, 13, 8, "Enter the First Login Date", 0, 0},
    {1, 30, ActDate, AT(LastDate), 40, 13, 8, "Enter the Last Login Date", 0, 0},
    {1, 31, ActTime, AT(LastTime), 40, 13, 8, "Enter the Last Login Time", 0, 0},

    // Page 2: counters, login checks, user flags.
    {2, 1, ActText, AT(Company), 5, 6, 50, "Enter New Company", EditAny, 0},
    {2, 2, ActNumber, AT(TimeUsedToday), 5, 8, 10, "Enter Time Used Today", NumI32, 0},
    {2, 3, ActNumber, AT(TimesCalled), 5, 8, 10, "Enter Number Of Times Called", NumU32, 0},
    {2, 4, ActNumber, AT(NumDownloads), 5, 12, 10, "Enter Total Number of Downloads", NumU32, 0},
    {2, 5, ActNumber, AT(KbDownloaded), 5, 12, 10, "Enter Total KBytes Downloaded", NumU32, 0},
    {2, 6, ActNumber, AT(NumUploads), 5, 12, 10, "Enter Total Number of Uploads", NumU32, 0},
    {2, 7, ActNumber, AT(KbUploaded), 5, 12, 10, "Enter Total KBytes Uploaded", NumU32, 0},
    {2, 8, ActNumber, AT(LastFileArea), 5, 14, 5, "Enter Last File Area Accessed", NumU16, 0},
    {2, 9, ActCycle, AT(CheckMail), 29, 13, 0, nullptr, 0, 0},
    {2, 10, ActToggle, AT(UserFlags), 18, 14, 0, nullptr, 0, UfScreenPause},
    {2, 11, ActToggle, AT(UserFlags), 18, 15, 0, nullptr, 0, UfClearScreen},
    {2, 12, ActToggle, AT(UserFlags), 18, 16, 0, nullptr, 0, UfNoIbmChars},
    {2, 13, ActToggle, AT(UserFlags), 18, 17, 0, nullptr, 0, UfHotkeys},
    {2, 14, ActToggle, AT(UserFlags), 18, 18, 0, nullptr, 0, UfAnsi},
    {2, 15, ActToggle, AT(UserFlags), 18, 19, 0, nullptr, 0, UfAvatar},
    {2, 16, ActToggle, AT(UserFlags), 18, 20, 0, nullptr, 0, UfAvatarPlus},
    {2, 17, ActToggle, AT(UserFlags), 18, 21, 0, nullptr, 0, UfNoRip},
    {2, 18, ActNumber, AT(MsgsPosted), 29, 8, 10, "Enter Total Messages Posted", NumU32, 0},
    {2, 19, ActDate, AT(LastPwdChange), 29, 9, 8, "Enter the Date of the Last Password Change", 0, 0},
    {2, 20, ActDate, AT(LastNewFilesCheck), 29, 9, 8, "Enter the Date of the Last New Files Check", 0, 0},
    {2, 21, ActNumber, AT(TotalTimeUsed), 29, 10, 10, "Enter Total Time Used", NumU32, 0},
    {2, 22, ActNumber, AT(KbToday), 29, 12, 10, "Enter KBytes Downloaded Today", NumI32, 0},
    {2, 23, ActNumber, AT(PendingCredit), 29, 12, 10, "Enter Netmail Credits Pending", NumI32, 0},
    {2, 24, ActNumber, AT(LastMsgArea), 29, 14, 5, "Enter Last Message Area Accessed", NumU16, 0},
    {2, 25, ActCycle, AT(CheckNewFiles), 67, 13, 0, nullptr, 0, 0},
    {2, 26, ActToggle, AT(UserFlags), 46, 14, 0, nullptr, 0, UfNoKill},
    {2, 27, ActToggle, AT(UserFlags), 46, 15, 0, nullptr, 0, UfIgnoreDownloadHours},
    {2, 28, ActToggle, AT(UserFlags), 46, 16, 0, nullptr, 0, UfNoTopStatistics},
    {2, 29, ActToggle, AT(UserFlags), 46, 17, 0, nullptr, 0, UfHidden},
    {2, 30, ActToggle, AT(UserFlags), 46, 18, 0, nullptr, 0, UfQuiet},
    {2, 31, ActToggle, AT(UserFlags), 46, 19, 0, nullptr, 0, UfFullScreenEditor},
    {2, 32, ActToggle, AT(UserFlags), 72, 14, 0, nullptr, 0, UfAttentionMusic},
    {2, 33, ActToggle, AT(UserFlags), 72, 15, 0, nullptr, 0, UfPagePriority},
    {2, 34, ActToggle, AT(UserFlags), 72, 16, 0, nullptr, 0, UfLocalOnly},
    {2, 35, ActToggle, AT(UserFlags), 72, 17, 0, nullptr, 0, UfMultiLogon},
    {2, 36, ActToggle, AT(UserFlags), 72, 18, 0, nullptr, 0, UfFreeChatTime},
    {2, 37, ActToggle, AT(UserFlags), 72, 19, 0, nullptr, 0, UfGuest},
    {2, 38, ActToggle, AT(UserFlags), 72, 20, 0, nullptr, 0, UfDeleted},

    // Page 3: time bank, QWK, RIP.
    {3, 1, ActNumber, AT(TbTimeBalance), 25, 13, 5, "Enter Time Bank Time Balance", NumI16, 0},
    {3, 2, ActNumber, AT(TbKbBalance), 25, 13, 5, "Enter Time Bank KByte Balance", NumI16, 0},
    {3, 3, ActNumber, AT(TbTimeWithdrawn), 25, 13, 5, "Enter Time Bank Time Withdrawn Today", NumI16, 0},
    {3, 4, ActNumber, AT(TbKbWithdrawn), 25, 13, 5, "Enter Time Bank Kbytes Withdrawn Today", NumI16, 0},
    {3, 5, ActNumber, AT(TbTimeDeposited), 25, 13, 5, "Enter Time Bank Time Deposited Today", NumU16, 0},
    {3, 6, ActNumber, AT(TbKbDeposited), 25, 13, 5, "Enter Time Bank KBytes Deposited Today", NumU16, 0},
    {3, 7, ActNumber, AT(TbTimeLoaned), 25, 13, 5, "Enter Time Bank Time Loaned", NumU16, 0},
    {3, 8, ActNumber, AT(TbKbLoaned), 25, 13, 5, "Enter Time Bank KBytes Loaned", NumU16, 0},
    {3, 9, ActDate, AT(TbTimePayback), 25, 13, 8, "Enter Date when Time Loaned Should Be Payed Off", 0, 0},
    {3, 10, ActDate, AT(TbKbPayback), 25, 13, 8, "Enter Date when KBytes Loaned Should Be Payed Off", 0, 0},
    {3, 11, ActDate, AT(TbLastUsed), 25, 13, 8, "Enter the Last Used Date of the Time Bank", 0, 0},
    {3, 12, ActNumber, AT(HighMsgRead), 5, 18, 10, "Enter the Highest Message Number Read", NumU32, 0},
    {3, 13, ActNumber, AT(QwkMaxMsgsPerArea), 5, 18, 5, "Enter QWK Maximum Messages Per Area", NumU16, 0},
    {3, 14, ActNumber, AT(QwkMaxMsgs), 5, 18, 5, "Enter QWK Total Maximum Messages", NumU16, 0},
    {3, 15, ActNumber, AT(QwkArchiver), 5, 18, 3, "Enter the number for the QWK Archiver", NumU8, 0},
    {3, 16, ActRipFlip, AT(RipFont), 0, 0, 0, nullptr, 0, 0},
};

#undef AT

// Room for any value of a 32-bit field as text, "-2147483648" included.
char NumberText[12];

uint8_t* FieldBytes(const FieldAction& a) { return reinterpret_cast<uint8_t*>(&EditRecord) + a.offset; }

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

// Values beyond the field's range are held at its limit instead of wrapping.
void EditNumber(const FieldAction& a) {
  uint8_t* p = FieldBytes(a);
  FormatNumber(LoadNumber(p, a.mode), a.mode);
  EditInBox(a.column, a.row, a.width, NumberText, a.title, EditDigits, sizeof NumberText);
  int64_t low, high;
  NumberRange(a.mode, low, high);
  StoreNumber(p, a.mode, ClampedNumber(NumberText, low, high));
}

void EditText(const FieldAction& a) {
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

void EditPassword(const FieldAction& a) {
  char typed[17] = {};
  EditInBox(a.column, a.row, a.width, typed, a.title, a.mode, sizeof typed);
  if (typed[0]) SetFieldText(EditRecord.Password, typed);
}

void EditProtocol(const FieldAction& a) {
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

void ChoiceBox(const FieldAction& a) {
  int highest = DrawChoice(a.offset, a.row);
  char key = HostWaitKey();
  if (key >= '0' && key <= '0' + highest) StoreNumber(FieldBytes(a), a.size == 1 ? NumU8 : NumU16, key - '0');
}

void CycleLoginCheck(const FieldAction& a) {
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

const FieldAction* FindAction(int page, int field) {
  for (const FieldAction& a : Actions)
    if (a.page == page && a.field == field) return &a;
  return nullptr;
}

}  // namespace

bool EditCurrentField() {
  RecordModified = true;
  const FieldAction* a = FindAction(CurrentPage, CurrentField);
  if (!a) return false;
  switch (a->kind) {
    case ActText: EditText(*a); return true;
    case ActNumber: EditNumber(*a); return true;
    case ActDate: EditInBox(a->column, a->row, 8, FieldBytes(*a), a->title, KindDate); return true;
    case ActTime: EditInBox(a->column, a->row, 8, FieldBytes(*a), a->title, KindTime); return true;
    case ActFlags: FlagPanelBytes(a->column, a->row, FieldBytes(*a)); return true;
    case ActChoice: ChoiceBox(*a); return true;
    case ActToggle: ToggleUserFlag(a->mask, a->column, a->row); return false;
    case ActCycle: CycleLoginCheck(*a); return false;
    case ActRipFlip: EditRecord.RipFont ^= 1; return true;
    case ActProtocol: EditProtocol(*a); return true;
    case ActPassword: EditPassword(*a); return true;
  }
  return false;
}
