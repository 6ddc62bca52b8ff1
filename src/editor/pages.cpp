// The three record pages: every line, the field marker cells and the tags
// laid over the frame.
#include "editor/pages.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "editor/editor.h"
#include "editor/page_fields.h"
#include "host/host.h"
#include "record/cap.h"
#include "record/fields.h"
#include "record/guard.h"

namespace {

// ---- Frame ----

void TopFrameLine() { HostPrint("%s\n", (" \xC9" + std::string(76, '\xCD') + "\xBB").c_str()); }
// The empty argument is padded to 76 blanks, so the row spans the same 78 cells, border to border,
// as the top and bottom lines. A text row must also fill 76 columns between its borders, not
// counting the colour codes.
void EmptyFrameLine() { HostPrint(" \xBA%76s\xBA\n", ""); }
// Pages 2 and 3 pass false because their bottom line is row 24: on a 24-row screen a newline there
// would scroll the page up and leave the tags and marker, which go to fixed cells, one row off.
// Page 1 ends on row 22 and can afford the newline.
void BottomFrameLine(bool newline) {
  HostPrint(newline ? "%s\n" : "%s", (" \xC8" + std::string(76, '\xCD') + "\xBC").c_str());
}

// The divider under Name and Alias on pages 2 and 3.
void DividerLine(int page) {
  std::string rule(33, '\xC4');
  // Two rules of 33 and the 10 cells of the page label between them make the 76 columns inside the
  // borders. The page number is built as a single character, so it must stay below 10.
  HostPrint(" \xC7%s\xB4 \x03Page %c\x07 \xC3%s\xB6\n", rule.c_str(), char('0' + page), rule.c_str());
}

// ---- Derived texts ----

// Month, day and two-digit year, as every page shows a date.
struct ShownDate {
  int month, day, year;
};
ShownDate Shown(const RecordDate& d) { return {d.Month, d.Day, ShownYear(d.Year)}; }

// A value wider than its cell (a screen length of 10000, a day byte of 200,
// the smallest time balance, as another program may store them) is shown
// whole and takes the blanks after it, so that the line keeps its frame.
int Overflow(long long value, int cell) {
  // With no buffer, snprintf only returns the length the text would have, minus sign included:
  // -32768 measures 6, which is 1 too many for a cell of 5.
  int width = snprintf(nullptr, 0, "%lld", value);
  return width > cell ? width - cell : 0;
}
// Each part is printed with %02i, so a one-digit part still fills its two columns and counts as no
// overflow; a day of 200 counts 1.
int Overflow(const ShownDate& d) { return Overflow(d.month, 2) + Overflow(d.day, 2) + Overflow(d.year, 2); }
int Overflow(const RecordTime& t) { return Overflow(t.Hour, 2) + Overflow(t.Minute, 2) + Overflow(t.Second, 2); }
// Without the floor at 0, an overflow larger than the count would turn into a huge size_t and the
// string constructor would throw. At the floor the line does grow.
std::string Blanks(int count, int overflow) { return std::string(size_t(std::max(0, count - overflow)), ' '); }

// The range test comes before the table lookup because the byte is shown as stored: 3 and up would
// read past the three names.
const char* SexText(uint8_t v) { return v < 3 ? SexNames[v] : "?"; }
const char* LogLevelText(uint16_t v) { return v < 4 ? LogLevelNames[v] : "?"; }

// The date-format cell as format bytes: its colour codes must be obeyed, so
// it goes into the format; the slashes are grey. Ten screen columns in
// every case.
std::string DateFormatCell(uint8_t v) {
  // One question mark and nine blanks make the ten columns that the row counts on.
  if (v >= 3) return "\x06?         ";
  std::string cell = "\x06";
  // The result becomes part of a printf format, so the names in the table must not contain a
  // percent sign.
  for (const char* p = DateFormatNames[v]; *p; ++p)
    cell += *p == '/' ? std::string("\x07/\x06") : std::string(1, *p);
  // Two blanks complete the ten columns for a name of eight characters; a name of another length
  // would shift the right border.
  return cell + "\x06  ";
}

// A login check beyond Ask (another program's value) shows as Ask.
const char* CheckText(uint8_t v) { return LoginCheckNames[v < 2 ? v : 2]; }
// The bit number is used as a shift count on 32 bits, so it must lie between 0 and 31.
const char* YesNo(uint32_t flags, int bit) { return (flags >> bit) & 1 ? "Yes" : "No"; }

// ---- Page 1: personal data, level and access flags ----

void Page1Personal(const UserRecord& r) {
  ShownDate birth = Shown(r.BirthDate);
  // A stored zero byte gives an empty C string, which %-1s pads to one blank, so the cell keeps
  // its column.
  std::string protocol(1, r.DefaultProtocol);
  // The precision in %-32.32s cuts a longer text and the width pads a shorter one. The phone cell
  // has a width only, so it pads but does not cut.
  HostPrint(" \xBA User Name.. \x06%-32.32s  \x07VoicePhone. \x06%-16s\x07 \xBA\n", FieldText(r.Name).c_str(),
            FieldText(r.VoicePhone).c_str());
  // The literal is split after \x07 because a hex escape takes in every hex digit that follows,
  // and the D and a of DataPhone are hex digits. Other rows are split for the same reason before
  // words that start with A to F.
  HostPrint(" \xBA Alias...... \x06%-32.32s  \x07"
            "DataPhone.. \x06%-16s\x07 \xBA\n",
            FieldText(r.Alias).c_str(), FieldText(r.DataPhone).c_str());
  // The password field is not read here; the same fixed text appears whatever is stored.
  HostPrint(" \xBA Password... \x06<NOT SHOWN>\x07                       FaxPhone... \x06%-16s \x07\xBA\n",
            FieldText(r.FaxPhone).c_str());
  // The date's 8 columns and 9 blanks match the 17 that a phone number and its blank take above. A
  // day of 200 leaves 8 blanks.
  HostPrint(" \xBA City....... \x06%-26s\x07        Birth Date. \x06%02i\x07/\x06%02i\x07/\x06%02i\x07%s\xBA\n",
            FieldText(r.City).c_str(), birth.month, birth.day, birth.year, Blanks(9, Overflow(birth)).c_str());
  HostPrint(" \xBA State...... \x06%-26s\x07        Sex........ \x06%-7s\x07          \xBA\n",
            FieldText(r.State).c_str(), SexText(r.Sex));
  // Screen row 7. This string is itself the format, because it carries the colour codes of the
  // date cell; the country still goes in as an argument, so a percent sign in it stays plain text.
  std::string row7 =
      " \xBA Country.... \x06%-26s\x07        Date Fmt... " + DateFormatCell(r.DateFormat) + "\x07       \xBA\n";
  HostPrint(row7.c_str(), FieldText(r.Country).c_str());
  // A screen length of 10000 has five digits in a cell of three, so 12 blanks follow instead of
  // 14.
  HostPrint(" \xBA Address 1.. \x06%-32.32s  \x07Height..... \x06%-3u\x07%s\xBA\n", FieldText(r.Address1).c_str(),
            unsigned{r.ScreenLength}, Blanks(14, Overflow(r.ScreenLength, 3)).c_str());
  HostPrint(" \xBA Address 2.. \x06%-32.32s  \x07"
            "DefaultProt \x06%-1s\x07                \xBA\n",
            FieldText(r.Address2).c_str(), protocol.c_str());
  HostPrint(" \xBA Address 3.. \x06%-32.32s  \x07Language... \x06%-9s\x07        \xBA\n",
            FieldText(r.Address3).c_str(), FieldText(r.Language).c_str());
  HostPrint(" \xBA ForwardTo.. \x06%-32.32s  \x07Log Level.. \x06%-10s\x07       \xBA\n",
            FieldText(r.ForwardTo).c_str(), LogLevelText(r.LogLevel));
}

void Page1Access(const UserRecord& r) {
  ShownDate first = Shown(r.FirstDate), exp = Shown(r.ExpDate), last = Shown(r.LastDate);
  HostPrint(" \xBA Level...... \x06%-5u\x07                             Netm.Credit \x06%-10u\x07       \xBA\n",
            unsigned{r.Level}, uint32_t{r.NetmailCredit});
  HostPrint(" \xBA Flags...... \x06%-32s\x07  First Call: \x06%02i\x07/\x06%02i\x07/\x06%02i\x07%s\xBA\n",
            FlagText(r.AccessFlags).c_str(), first.month, first.day, first.year,
            Blanks(9, Overflow(first)).c_str());
  // Each date gives up blanks from the gap right after it, so an oversized expiry date does not
  // move the Last Call column: a day of 200 leaves 25 blanks of the 26.
  HostPrint(" \xBA Exp. Date.. \x06%02i\x07/\x06%02i\x07/\x06%02i\x07%s"
            "Last  Call: \x06%02i\x07/\x06%02i\x07/\x06%02i\x07%s\xBA\n",
            exp.month, exp.day, exp.year, Blanks(26, Overflow(exp)).c_str(), last.month, last.day, last.year,
            Blanks(9, Overflow(last)).c_str());
  HostPrint(" \xBA Exp. Level. \x06%-5u\x07                             Last  Call: "
            "\x06%02i\x07:\x06%02i\x07:\x06%02i\x07%s\xBA\n",
            unsigned{r.ExpLevel}, r.LastTime.Hour, r.LastTime.Minute, r.LastTime.Second,
            Blanks(9, Overflow(r.LastTime)).c_str());
  HostPrint(" \xBA Ex.FlagsOn. \x06%-32s\x07                               \xBA\n", FlagText(r.ExpFlagsOn).c_str());
  HostPrint(" \xBA Ex.FlagsOff \x06%-32s\x07                               \xBA\n",
            FlagText(r.ExpFlagsOff).c_str());
  EmptyFrameLine();
  HostPrint(" \xBA Comment: \x06%-65.65s\x07 \xBA\n", FieldText(r.Comment).c_str());
  HostPrint(" \xBA                            Press \x01[\x03"
            "Enter\x01]\x07 to Edit                           \xBA\n");
  HostPrint(" \xBA  \x03 N \x07- Next Page                   \x03 H \x07- Help                    \x03 Q \x07- "
            "Quit   \xBA\n");
}

// Prints 22 rows: the top line, ten of personal data, ten from Level to the key help, and the
// bottom line. Rows are placed by print order alone, while the marker cells in PageFields and the
// online tag use fixed rows, so adding or moving a row here means changing those too.
void DrawPage1(const UserRecord& r) {
  TopFrameLine();
  Page1Personal(r);
  Page1Access(r);
  BottomFrameLine(true);
}

// ---- Pages 2 and 3 share their head ----

// Name and Alias are cut to their 35 characters even when stored without a
// terminator, so the frame holds.
void NameAndAlias(const UserRecord& r, int page) {
  // These four rows, divider included, come first on both pages, so the page's own rows start at
  // screen row 5.
  TopFrameLine();
  HostPrint(" \xBA  Name:  \x06%-35.35s\x07                                \xBA\n", FieldText(r.Name).c_str());
  HostPrint(" \xBA  Alias: \x06%-35.35s\x07                                \xBA\n", FieldText(r.Alias).c_str());
  DividerLine(page);
}

// ---- Page 2: counters, login options and user flags ----

void Page2Counters(const UserRecord& r) {
  ShownDate pwd = Shown(r.LastPwdChange), files = Shown(r.LastNewFilesCheck);
  HostPrint(" \xBA  Company  \x06%-50.50s\x07               \xBA\n", FieldText(r.Company).c_str());
  // The smallest 32-bit value, -2147483648, has 11 characters in a cell of 10. The blank is taken
  // at the end of the row, so the right-hand label moves one column but the border stays.
  HostPrint(" \xBA  Time Used Today........ \x06%-10d\x07 Total Messages Posted..... \x06%-10u\x07%s\xBA\n",
            int32_t{r.TimeUsedToday}, uint32_t{r.MsgsPosted}, Blanks(2, Overflow(r.TimeUsedToday, 10)).c_str());
  // An unsigned 32-bit counter has at most ten digits, so it fits its cell and only the date needs
  // the overflow sum.
  HostPrint(" \xBA  Times Called........... \x06%-10u\x07 Last Password Change...... "
            "\x06%02i\x07/\x06%02i\x07/\x06%02i\x07%s\xBA\n",
            uint32_t{r.TimesCalled}, pwd.month, pwd.day, pwd.year, Blanks(4, Overflow(pwd)).c_str());
  HostPrint(" \xBA  # of Downloads......... \x06%-10u\x07 Last New Files Check...... "
            "\x06%02i\x07/\x06%02i\x07/\x06%02i\x07%s\xBA\n",
            uint32_t{r.NumDownloads}, files.month, files.day, files.year, Blanks(4, Overflow(files)).c_str());
  HostPrint(" \xBA  KB Downloaded.......... \x06%-10u\x07 Total Time Used........... \x06%-10u\x07  \xBA\n",
            uint32_t{r.KbDownloaded}, uint32_t{r.TotalTimeUsed});
  HostPrint(" \xBA  # of Uploads........... \x06%-10u\x07 KB Downloaded Today....... \x06%-10u\x07  \xBA\n",
            uint32_t{r.NumUploads}, uint32_t{r.KbToday});
  HostPrint(" \xBA  KB Uploaded............ \x06%-10u\x07 Netmail Credit Pending.... \x06%-10u\x07  \xBA\n",
            uint32_t{r.KbUploaded}, uint32_t{r.PendingCredit});
  HostPrint(" \xBA  Last File Area Accessed \x06%-5u\x07      Last Message Area Accessed \x06%-5u\x07       \xBA\n",
            unsigned{r.LastFileArea}, unsigned{r.LastMsgArea});
  HostPrint(
      " \xBA  Check Mail At Login.... \x06%-3s\x07        Check New Files At Login.. \x06%-3s\x07         \xBA\n",
      CheckText(r.CheckMail), CheckText(r.CheckNewFiles));
}

// The user flags in three columns of eight rows: each cell the flag's name
// filled with dots to its column's width, then Yes or No.
constexpr int NoFlag = -1;
// clang-format off
constexpr int UserFlagColumns[8][3] = {
    {2, 7, 9},    {3, 8, 16},   {5, 10, 17},       {4, 11, 18},
    {1, 12, 19},  {13, 6, 15},  {14, NoFlag, 0},   {20, NoFlag, NoFlag},
};
// clang-format on
constexpr int UserFlagWidths[3] = {12, 19, 17};
// With these gaps the columns take 21, 28 and 25 cells; the two leading blanks bring the row to
// 76.
constexpr const char* UserFlagGaps[3] = {"     ", "     ", "    "};

void Page2UserFlags(uint32_t f) {
  for (const auto& row : UserFlagColumns) {
    HostPrint(" \xBA  ");
    for (int c = 0; c < 3; ++c) {
      int bit = row[c];
      // Name, one blank, three columns for Yes or No, then the gap: 12 + 1 + 3 + 5 = 21 for the
      // first column. An empty cell must print just as many blanks, or the cells after it and the
      // border would shift.
      int cell = UserFlagWidths[c] + 1 + 3 + int(std::strlen(UserFlagGaps[c]));
      if (bit == NoFlag) {
        HostPrint("%*s", cell, "");
        continue;
      }
      std::string name = UserFlagNames[bit].page;
      // Pads a short name with dots and cuts one longer than its column.
      name.resize(size_t(UserFlagWidths[c]), '.');
      HostPrint("%s \x06%-3s\x07%s", name.c_str(), YesNo(f, bit), UserFlagGaps[c]);
    }
    HostPrint("\xBA\n");
  }
}

// Makes 24 rows: 4 of head, 9 of counters, 8 of flags, a blank one, the key help and the bottom
// line. The online tag counts on the bottom line being row 24.
void DrawPage2(const UserRecord& r) {
  NameAndAlias(r, 2);
  Page2Counters(r);
  Page2UserFlags(r.UserFlags);
  EmptyFrameLine();
  HostPrint(" \xBA  \x03 N \x07- Next Page               \x03 P \x07- Previous Page               \x03 H \x07- "
            "Help   \xBA\n");
  BottomFrameLine(false);
}

// ---- Page 3: time bank, QWK and RIP ----

void Page3TimeBank(const UserRecord& r) {
  ShownDate timePay = Shown(r.TbTimePayback), kbPay = Shown(r.TbKbPayback), used = Shown(r.TbLastUsed);
  // The inner box is 72 cells wide with two blanks on either side; its bottom line of 70 between
  // two corners must match.
  HostPrint(" \xBA  \xDA\xC4\xB4 \x03Time Bank\x07 \xC3%s\xBF  \xBA\n", std::string(56, '\xC4').c_str());
  // A balance of -32768 takes six columns, so four blanks follow instead of five and the
  // right-hand label stays in place.
  HostPrint(
      " \xBA  \xB3  Time Balance......... \x06%-5i\x07%sTime Loaned..... \x06%-5u\x07              \xB3  \xBA\n",
      r.TbTimeBalance, Blanks(5, Overflow(r.TbTimeBalance, 5)).c_str(), unsigned{r.TbTimeLoaned});
  HostPrint(
      " \xBA  \xB3  KByte Balance........ \x06%-5i\x07%sKByte Loaned.... \x06%-5u\x07              \xB3  \xBA\n",
      r.TbKbBalance, Blanks(5, Overflow(r.TbKbBalance, 5)).c_str(), unsigned{r.TbKbLoaned});
  HostPrint(" \xBA  \xB3  Time Withdrawn Today. \x06%-5i\x07%sTime To Payback. "
            "\x06%02i\x07/\x06%02i\x07/\x06%02i\x07%s\xB3  \xBA\n",
            r.TbTimeWithdrawn, Blanks(5, Overflow(r.TbTimeWithdrawn, 5)).c_str(), timePay.month, timePay.day,
            timePay.year, Blanks(11, Overflow(timePay)).c_str());
  HostPrint(" \xBA  \xB3  KByte Withdrawn Today \x06%-5i\x07%sKByte To Payback "
            "\x06%02i\x07/\x06%02i\x07/\x06%02i\x07%s\xB3  \xBA\n",
            r.TbKbWithdrawn, Blanks(5, Overflow(r.TbKbWithdrawn, 5)).c_str(), kbPay.month, kbPay.day, kbPay.year,
            Blanks(11, Overflow(kbPay)).c_str());
  HostPrint(" \xBA  \xB3  Time Deposited Today. \x06%-5u\x07     Last Used....... "
            "\x06%02i\x07/\x06%02i\x07/\x06%02i\x07%s\xB3  \xBA\n",
            unsigned{r.TbTimeDeposited}, used.month, used.day, used.year, Blanks(11, Overflow(used)).c_str());
  HostPrint(" \xBA  \xB3  KByte Deposited Today \x06%-5u\x07                                         \xB3  \xBA\n",
            unsigned{r.TbKbDeposited});
  HostPrint("%s\n", (" \xBA  \xC0" + std::string(70, '\xC4') + "\xD9  \xBA").c_str());
}

void Page3Settings(const UserRecord& r) {
  HostPrint(" \xBA  Highest Message # Read... \x06%-10u\x07                                      \xBA\n",
            uint32_t{r.HighMsgRead});
  HostPrint(" \xBA  QWK Max Messages Per Area \x06%-5u\x07                                           \xBA\n",
            unsigned{r.QwkMaxMsgsPerArea});
  HostPrint(" \xBA  QWK Max Messages......... \x06%-5u\x07                                           \xBA\n",
            unsigned{r.QwkMaxMsgs});
  HostPrint(" \xBA  QWK Archiver Type........ \x06%-3i\x07                                             \xBA\n",
            int{r.QwkArchiver});
  // Any nonzero value shows as Large.
  HostPrint(" \xBA  RIP Font................. \x06%-5s\x07                                           \xBA\n",
            r.RipFont == 0 ? "Small" : "Large");
}

void DrawPage3(const UserRecord& r) {
  NameAndAlias(r, 3);
  Page3TimeBank(r);
  Page3Settings(r);
  // The head, time bank and settings take 4 + 8 + 5 = 17 rows; five blank ones put the key help on
  // row 23 and the bottom line on row 24, as on page 2.
  for (int i = 0; i < 5; ++i) EmptyFrameLine();
  HostPrint(" \xBA  \x03 1 \x07- First Page              \x03 P \x07- Previous Page               \x03 H \x07- "
            "Help   \xBA\n");
  BottomFrameLine(false);
}

// ---- Tags over the frame ----

void StatusTags(const UserRecord& r) {
  // Overwrites cells of the top line, so it must run after the page is drawn. RecordNo counts from
  // 0 and is shown from 1.
  HostGotoXY(3, 1);
  HostPrint("\x07\xB5 \x03Record %u/%u \x07\xC6", static_cast<uint32_t>(r.RecordNo) + 1, unsigned{NumUsers});
  if (r.UserFlags & UfDeleted) {
    HostGotoXY(65, 1);
    HostPrint("\x07\xB5 \x04*DELETED* \x07\xC6");
  }
  // Every page says that nothing can be saved.
  if (HostUserBaseReadOnly()) {
    // This tag and the one for the caller's cap start at the same cell, so at most one is drawn
    // and read-only wins. The longer of them ends at column 53, clear of the deleted tag at 65.
    HostGotoXY(34, 1);
    HostPrint("\x07\xB5 \x04READ ONLY \x07\xC6");
  } else if (AboveCaller(r)) {
    // Under the caller's cap this user's page is only shown.
    HostGotoXY(34, 1);
    HostPrint("\x07\xB5 \x04"
              "ABOVE YOUR LEVEL \x07\xC6");
  }
}

void OnlineTag() {
  if (!IsUserOnline()) return;
  // The row of the bottom line: page 1 has 22 rows, the others 24.
  HostGotoXY(65, CurrentPage == 1 ? 22 : 24);
  HostPrint("\x07\xB5 \x11ONLINE \x07\xC6");
}

}  // namespace

// When the page has no such field the cursor stays where it was.
void GotoMarker() {
  if (const PageField* f = FindPageField(CurrentPage, CurrentField)) HostGotoXY(f->markerColumn, f->markerRow);
}

void GotoMarkedField() {
  if (const PageField* f = FindPageField(CurrentPage, CurrentField)) HostGotoXY(f->valueColumn, f->markerRow);
}

void DrawRecordPage() {
  HostPrint("\f");
  // The top line carries no colour code of its own, so it takes the colour set here.
  HostSetColor(0x0F);
  switch (CurrentPage) {
    case 1: DrawPage1(EditRecord); break;
    case 2: DrawPage2(EditRecord); break;
    default: DrawPage3(EditRecord); break;
  }
  // The field is checked first because GotoMarker does nothing for an unknown one, and the marker
  // would then land wherever the page left the cursor.
  if (FindPageField(CurrentPage, CurrentField)) {
    GotoMarker();
    HostPrint("\x01>");
  }
  // The tags come last because they replace parts of frame lines already printed. None is ever
  // erased singly: the form feed above clears old ones on each redraw.
  StatusTags(EditRecord);
  OnlineTag();
}
