/*
 * Maps each marker position on the three record pages to a stretch of UserRecord, the box in which
 * it is edited and the kind of editor it gets. A field has no stored number: its number is its
 * place among the rows of its page, counted from 1, so the order of the rows is also the path of
 * the marker. The editor's loop uses the count of a page to wrap the marker, and EditCurrentField
 * looks up the row and branches on its kind. The table is constant and the lookups keep no state,
 * so they may be called in any order.
 */
#include "editor/page_fields.h"

#include "formats/user_record.h"
#include "input/line_editor.h"

// One argument fills two neighbouring columns of a row, offset and size, so both follow the member
// when the record changes. The number kind further along the row does not follow: StoreNumber
// writes as many bytes as that kind has, whatever the size says, so it must be matched to the
// member by hand. For text rows the size is the limit handed to the line editor, the terminating
// zero included.
#define AT(member) offsetof(UserRecord, member), sizeof(UserRecord::member)

// clang-format off
constexpr PageField PageFields[] = {
    // Page 1: personal data.
    {1, 3, 2, 16, ActText, AT(Name), 15, 4, 35, "Enter New Name", EditAny, 0},
    {1, 3, 3, 16, ActText, AT(Alias), 15, 4, 35, "Enter New Alias", EditAny, 0},
    {1, 3, 4, 16, ActPassword, AT(Password), 15, 5, 16, "Enter New PassWord", EditAny | EditMasked, 0},
    {1, 3, 5, 16, ActText, AT(City), 15, 7, 25, "Enter New City", EditAny, 0},
    {1, 3, 6, 16, ActText, AT(State), 15, 8, 25, "Enter New State", EditAny, 0},
    {1, 3, 7, 16, ActText, AT(Country), 15, 8, 25, "Enter New Country", EditAny, 0},
    {1, 3, 8, 16, ActText, AT(Address1), 15, 11, 50, "Enter Address Line 1", EditAny, 0},
    {1, 3, 9, 16, ActText, AT(Address2), 15, 11, 50, "Enter Address Line 2", EditAny, 0},
    {1, 3, 10, 16, ActText, AT(Address3), 15, 11, 50, "Enter Address Line 3", EditAny, 0},
    {1, 3, 11, 16, ActText, AT(ForwardTo), 15, 5, 35, "Enter the Username to Forward Mail To", EditAny, 0},
    {1, 3, 12, 16, ActNumber, AT(Level), 15, 8, 5, "Enter the User Level", NumU16, 0},
    {1, 3, 13, 16, ActFlags, AT(AccessFlags), 15, 8, 0, nullptr, 0, 0},
    {1, 3, 14, 16, ActDate, AT(ExpDate), 24, 13, 8, "Enter the Expiration Date", 0, 0},
    {1, 3, 15, 16, ActNumber, AT(ExpLevel), 24, 13, 5, "Enter Fallback Level After Expiration", NumU16, 0},
    {1, 3, 16, 16, ActFlags, AT(ExpFlagsOn), 24, 13, 0, nullptr, 0, 0},
    {1, 3, 17, 16, ActFlags, AT(ExpFlagsOff), 24, 13, 0, nullptr, 0, 0},
    {1, 3, 19, 13, ActText, AT(Comment), 1, 16, 76, "Enter a Comment", EditAny, 0},
    {1, 49, 2, 62, ActText, AT(VoicePhone), 40, 6, 15, "Enter the Voice Telephone Number", EditAny, 0},
    {1, 49, 3, 62, ActText, AT(DataPhone), 40, 6, 15, "Enter the Data Telephone Number", EditAny, 0},
    {1, 49, 4, 62, ActText, AT(FaxPhone), 40, 6, 15, "Enter the Fax Telephone Number", EditAny, 0},
    {1, 49, 5, 62, ActDate, AT(BirthDate), 40, 6, 8, "Enter the Birthdate", 0, 0},
    {1, 49, 6, 62, ActChoice, AT(Sex), 40, 7, 0, nullptr, 0, 0},
    {1, 49, 7, 62, ActChoice, AT(DateFormat), 40, 8, 0, nullptr, 0, 0},
    {1, 49, 8, 62, ActNumber, AT(ScreenLength), 40, 9, 5, "Enter the Screen Length", NumU16, 0},
    {1, 49, 9, 62, ActProtocol, AT(DefaultProtocol), 40, 10, 1, "Enter the Default Protocol Key", EditUpper, 0},
    {1, 49, 10, 62, ActText, AT(Language), 40, 11, 8, "Enter the Language", EditUpper, 0},
    {1, 49, 11, 62, ActChoice, AT(LogLevel), 40, 12, 0, nullptr, 0, 0},
    // The whole 32-bit credit, so that a credit above 65535 survives.
    {1, 49, 12, 62, ActNumber, AT(NetmailCredit), 40, 10, 10, "Enter the Netmail Credit", NumU32, 0},
    {1, 49, 13, 62, ActDate, AT(FirstDate), 40, 13, 8, "Enter the First Login Date", 0, 0},
    {1, 49, 14, 62, ActDate, AT(LastDate), 40, 13, 8, "Enter the Last Login Date", 0, 0},
    {1, 49, 15, 62, ActTime, AT(LastTime), 40, 13, 8, "Enter the Last Login Time", 0, 0},

    // Page 2: counters, login checks, user flags.
    {2, 4, 5, 14, ActText, AT(Company), 5, 6, 50, "Enter New Company", EditAny, 0},
    {2, 4, 6, 29, ActNumber, AT(TimeUsedToday), 5, 8, 10, "Enter Time Used Today", NumI32, 0},
    {2, 4, 7, 29, ActNumber, AT(TimesCalled), 5, 8, 10, "Enter Number Of Times Called", NumU32, 0},
    {2, 4, 8, 29, ActNumber, AT(NumDownloads), 5, 12, 10, "Enter Total Number of Downloads", NumU32, 0},
    {2, 4, 9, 29, ActNumber, AT(KbDownloaded), 5, 12, 10, "Enter Total KBytes Downloaded", NumU32, 0},
    {2, 4, 10, 29, ActNumber, AT(NumUploads), 5, 12, 10, "Enter Total Number of Uploads", NumU32, 0},
    {2, 4, 11, 29, ActNumber, AT(KbUploaded), 5, 12, 10, "Enter Total KBytes Uploaded", NumU32, 0},
    {2, 4, 12, 29, ActNumber, AT(LastFileArea), 5, 14, 5, "Enter Last File Area Accessed", NumU16, 0},
    {2, 4, 13, 29, ActCycle, AT(CheckMail), 29, 13, 0, nullptr, 0, 0},
    {2, 4, 14, 18, ActToggle, AT(UserFlags), 18, 14, 0, nullptr, 0, UfScreenPause},
    {2, 4, 15, 18, ActToggle, AT(UserFlags), 18, 15, 0, nullptr, 0, UfClearScreen},
    {2, 4, 16, 18, ActToggle, AT(UserFlags), 18, 16, 0, nullptr, 0, UfNoIbmChars},
    {2, 4, 17, 18, ActToggle, AT(UserFlags), 18, 17, 0, nullptr, 0, UfHotkeys},
    {2, 4, 18, 18, ActToggle, AT(UserFlags), 18, 18, 0, nullptr, 0, UfAnsi},
    {2, 4, 19, 18, ActToggle, AT(UserFlags), 18, 19, 0, nullptr, 0, UfAvatar},
    {2, 4, 20, 18, ActToggle, AT(UserFlags), 18, 20, 0, nullptr, 0, UfAvatarPlus},
    {2, 4, 21, 18, ActToggle, AT(UserFlags), 18, 21, 0, nullptr, 0, UfNoRip},
    {2, 39, 6, 67, ActNumber, AT(MsgsPosted), 29, 8, 10, "Enter Total Messages Posted", NumU32, 0},
    {2, 39, 7, 67, ActDate, AT(LastPwdChange), 29, 9, 8, "Enter the Date of the Last Password Change", 0, 0},
    {2, 39, 8, 67, ActDate, AT(LastNewFilesCheck), 29, 9, 8, "Enter the Date of the Last New Files Check", 0, 0},
    {2, 39, 9, 67, ActNumber, AT(TotalTimeUsed), 29, 10, 10, "Enter Total Time Used", NumU32, 0},
    // Stored and shown unsigned, as the record and page 2 have them.
    {2, 39, 10, 67, ActNumber, AT(KbToday), 29, 12, 10, "Enter KBytes Downloaded Today", NumU32, 0},
    {2, 39, 11, 67, ActNumber, AT(PendingCredit), 29, 12, 10, "Enter Netmail Credits Pending", NumU32, 0},
    {2, 39, 12, 67, ActNumber, AT(LastMsgArea), 29, 14, 5, "Enter Last Message Area Accessed", NumU16, 0},
    {2, 39, 13, 67, ActCycle, AT(CheckNewFiles), 67, 13, 0, nullptr, 0, 0},
    {2, 25, 14, 46, ActToggle, AT(UserFlags), 46, 14, 0, nullptr, 0, UfNoKill},
    {2, 25, 15, 46, ActToggle, AT(UserFlags), 46, 15, 0, nullptr, 0, UfIgnoreDownloadHours},
    {2, 25, 16, 46, ActToggle, AT(UserFlags), 46, 16, 0, nullptr, 0, UfNoTopStatistics},
    {2, 25, 17, 46, ActToggle, AT(UserFlags), 46, 17, 0, nullptr, 0, UfHidden},
    {2, 25, 18, 46, ActToggle, AT(UserFlags), 46, 18, 0, nullptr, 0, UfQuiet},
    {2, 25, 19, 46, ActToggle, AT(UserFlags), 46, 19, 0, nullptr, 0, UfFullScreenEditor},
    {2, 53, 14, 72, ActToggle, AT(UserFlags), 72, 14, 0, nullptr, 0, UfAttentionMusic},
    {2, 53, 15, 72, ActToggle, AT(UserFlags), 72, 15, 0, nullptr, 0, UfPagePriority},
    {2, 53, 16, 72, ActToggle, AT(UserFlags), 72, 16, 0, nullptr, 0, UfLocalOnly},
    {2, 53, 17, 72, ActToggle, AT(UserFlags), 72, 17, 0, nullptr, 0, UfMultiLogon},
    {2, 53, 18, 72, ActToggle, AT(UserFlags), 72, 18, 0, nullptr, 0, UfFreeChatTime},
    {2, 53, 19, 72, ActToggle, AT(UserFlags), 72, 19, 0, nullptr, 0, UfGuest},
    {2, 53, 20, 72, ActToggle, AT(UserFlags), 72, 20, 0, nullptr, 0, UfDeleted},

    // Page 3: time bank, QWK, RIP.
    {3, 7, 6, 30, ActNumber, AT(TbTimeBalance), 25, 13, 5, "Enter Time Bank Time Balance", NumI16, 0},
    {3, 7, 7, 30, ActNumber, AT(TbKbBalance), 25, 13, 5, "Enter Time Bank KByte Balance", NumI16, 0},
    {3, 7, 8, 30, ActNumber, AT(TbTimeWithdrawn), 25, 13, 5, "Enter Time Bank Time Withdrawn Today", NumI16, 0},
    {3, 7, 9, 30, ActNumber, AT(TbKbWithdrawn), 25, 13, 5, "Enter Time Bank Kbytes Withdrawn Today", NumI16, 0},
    {3, 7, 10, 30, ActNumber, AT(TbTimeDeposited), 25, 13, 5, "Enter Time Bank Time Deposited Today", NumU16, 0},
    {3, 7, 11, 30, ActNumber, AT(TbKbDeposited), 25, 13, 5, "Enter Time Bank KBytes Deposited Today", NumU16, 0},
    {3, 39, 6, 57, ActNumber, AT(TbTimeLoaned), 25, 13, 5, "Enter Time Bank Time Loaned", NumU16, 0},
    {3, 39, 7, 57, ActNumber, AT(TbKbLoaned), 25, 13, 5, "Enter Time Bank KBytes Loaned", NumU16, 0},
    {3, 39, 8, 57, ActDate, AT(TbTimePayback), 25, 13, 8, "Enter Date when Time Loaned Should Be Payed Off", 0, 0},
    {3, 39, 9, 57, ActDate, AT(TbKbPayback), 25, 13, 8, "Enter Date when KBytes Loaned Should Be Payed Off", 0, 0},
    {3, 39, 10, 57, ActDate, AT(TbLastUsed), 25, 13, 8, "Enter the Last Used Date of the Time Bank", 0, 0},
    {3, 4, 13, 31, ActNumber, AT(HighMsgRead), 5, 18, 10, "Enter the Highest Message Number Read", NumU32, 0},
    {3, 4, 14, 31, ActNumber, AT(QwkMaxMsgsPerArea), 5, 18, 5, "Enter QWK Maximum Messages Per Area", NumU16, 0},
    {3, 4, 15, 31, ActNumber, AT(QwkMaxMsgs), 5, 18, 5, "Enter QWK Total Maximum Messages", NumU16, 0},
    {3, 4, 16, 31, ActNumber, AT(QwkArchiver), 5, 18, 3, "Enter the number for the QWK Archiver", NumU8, 0},
    {3, 4, 17, 31, ActRipFlip, AT(RipFont), 0, 0, 0, nullptr, 0, 0},
};
// clang-format on

#undef AT

// Bytes of the whole table divided by the bytes of one row, so the count follows when rows are
// added. At present it is 31 + 38 + 16 = 85.
const size_t PageFieldRows = sizeof PageFields / sizeof PageFields[0];

// The rows of a page stand together, pages in order.
static_assert([] {
  // Runs at compile time and compares each row with the one before it, hence the start at 1. The
  // page may stay the same or rise by one: 1 to 2 passes, 1 to 3 or 2 to 1 stops the build. The
  // lookups below depend on this, because they take a page as one unbroken run and would miss rows
  // standing apart from it.
  for (size_t i = 1; i < sizeof PageFields / sizeof PageFields[0]; ++i)
    if (PageFields[i].page < PageFields[i - 1].page || PageFields[i].page > PageFields[i - 1].page + 1)
      return false;
  // The loop compares only neighbours, so the first page has to be pinned separately, or a table
  // beginning at page 2 would pass.
  return PageFields[0].page == 1;
}());

namespace {

// Index of the first row whose page is not below the one asked for: 0 for page 1, 31 for page 2
// and 69 for page 3.
size_t FirstRow(int page) {
  size_t i = 0;
  while (i < PageFieldRows && PageFields[i].page < page) ++i;
  // For a page above the last one this is PageFieldRows, one past the table, so a caller must
  // check the bound before reading the row.
  return i;
}

}  // namespace

// Measures the run of rows belonging to the page: 31, 38 and 16 for pages 1 to 3, and 0 for a page
// the table does not have. MoveField wraps with this number, so going up from field 1 of page 1
// lands on field 31.
int PageFieldCount(int page) {
  // Both start at the same row, so a page without rows leaves the difference at zero. The bound is
  // tested before the row is read, which ends the run of the last page at the table's end.
  size_t first = FirstRow(page), end = first;
  while (end < PageFieldRows && PageFields[end].page == page) ++end;
  return int(end - first);
}

// Turns a page and a field number counted from 1 into its row. The pointer leads into the constant
// table, so it stays valid for the whole run and is not the caller's to free.
const PageField* FindPageField(int page, int field) {
  // An unknown page has a count of 0, so every field number on it is turned away here too.
  // EditCurrentField relies on the null to leave the record's fields alone.
  if (field < 1 || field > PageFieldCount(page)) return nullptr;
  // Field 9 of page 2 is row 31 + 8 = 39, the CheckMail row. The check above guarantees that field
  // - 1 is not negative before the cast to an unsigned type. A row inserted in the middle of a
  // page raises the number of each field after it on that page.
  return &PageFields[FirstRow(page) + size_t(field - 1)];
}
