// The record pages on the screen model: layout, values, markers and tags.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/demo.h"
#include "editor/page_fields.h"
#include "editor/pages.h"
#include "harness.h"
#include "host/term/cp437.h"
#include "records.h"

namespace {

// The text may not be longer than width: the subtraction is unsigned and would wrap to a huge
// count, which std::string refuses by throwing.
std::string Pad(const std::string& s, size_t width) { return s + std::string(width - s.size(), ' '); }
std::string Spaces(size_t n) { return std::string(n, ' '); }
// A static page text with its colour bytes taken out, as the screen shows it.
std::string Visible(const std::string& s) {
  // Bytes 1 to 7, 0x11 and 0x13 set colours and take no cell, so "\x03 N \x07- Next" becomes " N -
  // Next". Without this the expected rows would be longer than the 80 cells they are compared
  // with.
  std::string out;
  for (char c : s) {
    uint8_t b = static_cast<uint8_t>(c);
    if (!((b >= 1 && b <= 7) || b == 0x11 || b == 0x13)) out.push_back(c);
  }
  return out;
}
// A text of n characters, different at each position.
std::string Text(char first, size_t n) {
  // Letters run on from first and wrap within their own case: Text('C', 25) gives C to Z, which is
  // 24 letters, and then A. Since neighbours differ, a text that is shifted or cut at the wrong
  // place can't look right. Positions 26 apart do repeat.
  std::string s;
  char base = first >= 'a' ? 'a' : 'A';
  for (size_t i = 0; i < n; ++i) s.push_back(static_cast<char>(base + (first - base + i) % 26));
  return s;
}

class PagesTest : public HostFixture {
 protected:
  // Only one user is really started. NumUsers is then set by hand, so that the top frame reads
  // "Record 1/250" without 250 records having to exist; it has to come after StartWith, which
  // starts the host with a single record.
  void SetUp() override {
    HostFixture::SetUp();
    StartWith({testutil::MakeUser(0, "Sysop")});
    NumUsers = 250;
  }
  // The page is drawn from the globals EditRecord, CurrentPage and CurrentField, so all three are
  // set before the drawing runs. The result is left on the screen model, where Row, At and
  // ScreenAttr read it. A failed ASSERT_TRUE leaves just this helper, and the test that called it
  // goes on.
  void Draw(const UserRecord& r, int page, int field = 1) {
    EditRecord = r;
    CurrentPage = page;
    CurrentField = field;
    ASSERT_TRUE(Run([] { DrawRecordPage(); }));
  }
  // Every row of the page carries the frame at columns 2 and 79, and
  // nothing stands outside it.
  void ExpectFrame(int page) {
    // Page 1 ends at row 22 and pages 2 and 3 at row 24. The rows below the frame are checked too
    // and must be blank, which catches remains of a taller page or text that ran over.
    int rows = page == 1 ? 22 : 24;
    for (int row = 1; row <= 25; ++row) {
      SCOPED_TRACE("row " + std::to_string(row));
      std::string line = Row(row);
      if (row > rows) {
        EXPECT_EQ(line, Spaces(80));
        continue;
      }
      // Screen columns count from 1 and string positions from 0, so columns 2 and 79 are positions
      // 1 and 78. The two edge characters are joined and compared as a pair: corners on the first
      // and last rows, junctions on row 4 of pages 2 and 3 where the dividing line meets the
      // frame, and plain verticals elsewhere.
      std::string edges = line.substr(1, 1) + line.substr(78, 1);
      if (row == 1) EXPECT_EQ(edges, "\xC9\xBB");
      else if (row == rows) EXPECT_EQ(edges, "\xC8\xBC");
      else if (row == 4 && page != 1) EXPECT_EQ(edges, "\xC7\xB6");
      else EXPECT_EQ(edges, "\xBA\xBA");
      EXPECT_EQ(line[0], ' ');
      EXPECT_EQ(line[79], ' ');
    }
  }
};

// Every field filled to its limits, with values that are easy to tell apart.
UserRecord FullRecord() {
  // Starts from all zeros, so a field that isn't set below has a known value. Several texts are
  // longer than their cells on page 1: the 35 letters of Name are cut to 32 there and shown whole
  // on pages 2 and 3.
  UserRecord r{};
  r.RecordNo = 0;
  SetFieldText(r.Name, Text('A', 35));
  SetFieldText(r.Alias, Text('a', 35));
  SetFieldText(r.Password, "secretpw");
  SetFieldText(r.VoicePhone, "1-800-555-01234");
  SetFieldText(r.DataPhone, "2-800-555-01234");
  SetFieldText(r.FaxPhone, "3-800-555-01234");
  SetFieldText(r.City, Text('C', 25));
  SetFieldText(r.State, Text('S', 25));
  SetFieldText(r.Country, Text('K', 25));
  SetFieldText(r.Company, Text('m', 50));
  SetFieldText(r.Address1, Text('D', 50));
  SetFieldText(r.Address2, Text('E', 50));
  SetFieldText(r.Address3, Text('F', 50));
  SetFieldText(r.ForwardTo, Text('f', 35));
  SetFieldText(r.Comment, Text('c', 76));
  SetFieldText(r.Language, "ENGLISH1");
  // A date holds day, month and year less 1900, in that order, while the pages show month first:
  // this one appears as 12/24/95. The day is above 12, so swapping the two parts would be noticed.
  r.BirthDate = {24, 12, 95};
  r.Sex = 2;
  r.DateFormat = 1;
  r.ScreenLength = 24;
  r.DefaultProtocol = 'Z';
  r.LogLevel = 3;
  r.Level = 65535;
  r.NetmailCredit = 4000000000u;
  // The highest bit is flag A and the lowest is flag 6, in the order A to Z and then 1 to 6. These
  // two bits therefore show as an A, 30 dashes and a 6, which pins down both ends of the row.
  r.AccessFlags = 0x80000001u;
  r.FirstDate = {1, 2, 103};  // 2003: shown with two digits
  r.ExpDate = {31, 1, 99};
  r.LastDate = {5, 6, 124};
  r.LastTime = {23, 59, 7};
  r.ExpLevel = 12345;
  r.ExpFlagsOn = 0xFFFFFFFFu;
  r.ExpFlagsOff = 0x00000040u;  // Z
  return r;
}

TEST_F(PagesTest, PageOneLaidOutColumnForColumn) {
  UserRecord r = FullRecord();
  Draw(r, 1);
  // The right frame at column 79 and the blank column 80 close the rows; spelling them out makes
  // each expected string a full 80 cells.
  const std::string end = "\xBA ";
  std::vector<std::string> rows = {
      " \xC9\xB5 Record 1/250 \xC6" + std::string(60, '\xCD') + "\xBB ",
      " \xBA>User Name.. " + Text('A', 32) + "  VoicePhone. " + Pad("1-800-555-01234", 16) + " " + end,
      " \xBA Alias...... " + Text('a', 32) + "  DataPhone.. " + Pad("2-800-555-01234", 16) + " " + end,
      " \xBA Password... <NOT SHOWN>" + Spaces(23) + "FaxPhone... " + Pad("3-800-555-01234", 16) + " " + end,
      " \xBA City....... " + Pad(Text('C', 25), 26) + Spaces(8) + "Birth Date. 12/24/95" + Spaces(9) + end,
      " \xBA State...... " + Pad(Text('S', 25), 26) + Spaces(8) + "Sex........ Female " + Spaces(10) + end,
      " \xBA Country.... " + Pad(Text('K', 25), 26) + Spaces(8) + "Date Fmt... YY/MM/DD  " + Spaces(7) + end,
      " \xBA Address 1.. " + Text('D', 32) + "  Height..... 24 " + Spaces(14) + end,
      " \xBA Address 2.. " + Text('E', 32) + "  DefaultProt Z" + Spaces(16) + end,
      " \xBA Address 3.. " + Text('F', 32) + "  Language... ENGLISH1 " + Spaces(8) + end,
      " \xBA ForwardTo.. " + Text('f', 32) + "  Log Level.. Extensive " + Spaces(7) + end,
      " \xBA Level...... 65535" + Spaces(29) + "Netm.Credit 4000000000" + Spaces(7) + end,
      " \xBA Flags...... A" + std::string(30, '-') + "6  First Call: 02/01/03" + Spaces(9) + end,
      " \xBA Exp. Date.. 01/31/99" + Spaces(26) + "Last  Call: 06/05/24" + Spaces(9) + end,
      " \xBA Exp. Level. 12345" + Spaces(29) + "Last  Call: 23:59:07" + Spaces(9) + end,
      " \xBA Ex.FlagsOn. ABCDEFGHIJKLMNOPQRSTUVWXYZ123456" + Spaces(31) + end,
      " \xBA Ex.FlagsOff " + std::string(25, '-') + "Z" + std::string(6, '-') + Spaces(31) + end,
      " \xBA" + Spaces(76) + end,
      " \xBA Comment: " + Text('c', 65) + " " + end,
      " \xBA" + Spaces(28) + "Press [Enter] to Edit" + Spaces(27) + end,
      Visible(" \xBA  \x03 N \x07- Next Page                   \x03 H \x07- Help                    \x03 Q \x07- "
              "Quit   ") +
          end,
      " \xC8" + std::string(76, '\xCD') + "\xBC ",
  };
  // All the rows are compared even if one differs, so a shifted line shows its effect on the whole
  // page at once. The list counts from 0 and the screen from 1.
  for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(Row(int(i) + 1), rows[i]) << "row " << i + 1;
  EXPECT_EQ(ScreenDump().find("secretpw"), std::string::npos);
  // Labels in grey, values in white; the date-format text obeys its colours.
  EXPECT_EQ(ScreenAttr(3, 2), 0x0B);   // the marker
  EXPECT_EQ(ScreenAttr(4, 2), 0x0F);   // first label after the page colour
  EXPECT_EQ(ScreenAttr(16, 2), 0x0F);  // value
  EXPECT_EQ(ScreenAttr(50, 2), 0x07);  // label
  // The format name "YY/MM/DD" changes colour within one value: the letters are white like other
  // values and the slash is grey like a label.
  EXPECT_EQ(ScreenAttr(62, 7), 0x0F);  // "YY"
  EXPECT_EQ(ScreenAttr(64, 7), 0x07);  // "/"
}

// Every value of page 2 differs from its neighbours, so a swapped or
// misplaced value shows in its row.
TEST_F(PagesTest, PageTwoLaidOutColumnForColumn) {
  UserRecord r = FullRecord();
  // Records are stored from 0 and shown from 1, so 7 reads "Record 8/250".
  r.RecordNo = 7;
  // The minus sign and nine digits make ten characters, which fill the cell exactly; the ten
  // digits of the next two values do the same.
  r.TimeUsedToday = -123456789;
  r.MsgsPosted = 4294967295u;
  r.TimesCalled = 3000000000u;
  r.LastPwdChange = {9, 10, 101};
  r.NumDownloads = 11;
  r.LastNewFilesCheck = {28, 2, 99};
  r.KbDownloaded = 22;
  r.TotalTimeUsed = 33;
  r.NumUploads = 44;
  r.KbToday = 55;
  r.KbUploaded = 66;
  r.PendingCredit = 77;
  r.LastFileArea = 65535;
  r.LastMsgArea = 12;
  r.CheckMail = 1;
  r.CheckNewFiles = 0;
  // These six bits must give Yes at Deleted, Screen Pause, Ignore D/Load Hours, Avatar, Local Only
  // and No RIP, and No in the other flag cells. The deleted bit also puts its tag in the top
  // frame, which is why the first expected row has a shorter run of frame characters.
  r.UserFlags = UfDeleted | (1u << 2) | (1u << 8) | (1u << 13) | (1u << 17) | (1u << 20);
  Draw(r, 2);
  const std::string end = "\xBA ";
  std::vector<std::string> rows = {
      " \xC9\xB5 Record 8/250 \xC6" + std::string(46, '\xCD') + "\xB5 *DELETED* \xC6\xCD\xBB ",
      " \xBA  Name:  " + Text('A', 35) + Spaces(32) + end,
      " \xBA  Alias: " + Text('a', 35) + Spaces(32) + end,
      " \xC7" + std::string(33, '\xC4') + "\xB4 Page 2 \xC3" + std::string(33, '\xC4') + "\xB6 ",
      " \xBA >Company  " + Text('m', 50) + Spaces(15) + end,
      " \xBA  Time Used Today........ -123456789 Total Messages Posted..... 4294967295  " + end,
      " \xBA  Times Called........... 3000000000 Last Password Change...... 10/09/01    " + end,
      " \xBA  # of Downloads......... " + Pad("11", 10) + " Last New Files Check...... 02/28/99    " + end,
      " \xBA  KB Downloaded.......... " + Pad("22", 10) + " Total Time Used........... " + Pad("33", 10) + "  " +
          end,
      " \xBA  # of Uploads........... " + Pad("44", 10) + " KB Downloaded Today....... " + Pad("55", 10) + "  " +
          end,
      " \xBA  KB Uploaded............ " + Pad("66", 10) + " Netmail Credit Pending.... " + Pad("77", 10) + "  " +
          end,
      " \xBA  Last File Area Accessed 65535      Last Message Area Accessed 12          " + end,
      " \xBA  Check Mail At Login.... Yes        Check New Files At Login.. No          " + end,
      " \xBA  Screen Pause Yes     No Kill............ No      Attention Music.. No     " + end,
      " \xBA  Clear Screen No      Ignore D/Load Hours Yes     Page Priority.... No     " + end,
      " \xBA  No IBM Char. No      No Top Statistics.. No      Local Only....... Yes    " + end,
      " \xBA  Hotkeys..... No      Hidden............. No      Multi Logon...... No     " + end,
      " \xBA  ANSI........ No      Quiet?............. No      Free Time In Chat No     " + end,
      " \xBA  Avatar...... Yes     Full Screen Editor. No      Guest............ No     " + end,
      " \xBA  Avatar+..... No " + Spaces(33) + "Deleted.......... Yes    " + end,
      " \xBA  No RIP...... Yes" + Spaces(58) + end,
      " \xBA" + Spaces(76) + end,
      Visible(" \xBA  \x03 N \x07- Next Page               \x03 P \x07- Previous Page               \x03 H \x07- "
              "Help   ") +
          end,
      " \xC8" + std::string(76, '\xCD') + "\xBC ",
      Spaces(80),
  };
  for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(Row(int(i) + 1), rows[i]) << "row " << i + 1;
}

TEST_F(PagesTest, PageThreeLaidOutColumnForColumn) {
  UserRecord r = FullRecord();
  // The last of the 250 records, shown as 250/250. The tag is two characters longer than on page
  // 2's test record, and the frame line after it must give up as many.
  r.RecordNo = 249;
  // The balances are signed and the loans unsigned: a negative number and 65535 side by side on
  // one row show that each is read with its own sign rule.
  r.TbTimeBalance = -1234;
  r.TbTimeLoaned = 65535;
  r.TbKbBalance = 321;
  r.TbKbLoaned = 7;
  r.TbTimeWithdrawn = -5;
  r.TbTimePayback = {15, 3, 126};
  r.TbKbWithdrawn = 9;
  r.TbKbPayback = {1, 12, 98};
  r.TbTimeDeposited = 600;
  r.TbLastUsed = {30, 6, 100};
  r.TbKbDeposited = 65000;
  r.HighMsgRead = 3000000001u;
  r.QwkMaxMsgsPerArea = 50;
  r.QwkMaxMsgs = 500;
  r.QwkArchiver = 3;
  r.RipFont = 1;
  Draw(r, 3);
  // The inner box's right edge, two blanks and the page frame, followed by the blank last column.
  const std::string box = "\xB3  \xBA ", end = "\xBA ";
  std::vector<std::string> rows = {
      " \xC9\xB5 Record 250/250 \xC6" + std::string(58, '\xCD') + "\xBB ",
      " \xBA  Name:  " + Text('A', 35) + Spaces(32) + end,
      " \xBA  Alias: " + Text('a', 35) + Spaces(32) + end,
      " \xC7" + std::string(33, '\xC4') + "\xB4 Page 3 \xC3" + std::string(33, '\xC4') + "\xB6 ",
      " \xBA  \xDA\xC4\xB4 Time Bank \xC3" + std::string(56, '\xC4') + "\xBF  " + end,
      " \xBA  \xB3 >Time Balance......... -1234     Time Loaned..... 65535" + Spaces(14) + box,
      " \xBA  \xB3  KByte Balance........ 321       KByte Loaned.... 7    " + Spaces(14) + box,
      " \xBA  \xB3  Time Withdrawn Today. -5        Time To Payback. 03/15/26" + Spaces(11) + box,
      " \xBA  \xB3  KByte Withdrawn Today 9         KByte To Payback 12/01/98" + Spaces(11) + box,
      " \xBA  \xB3  Time Deposited Today. 600       Last Used....... 06/30/00" + Spaces(11) + box,
      " \xBA  \xB3  KByte Deposited Today 65000" + Spaces(41) + box,
      " \xBA  \xC0" + std::string(70, '\xC4') + "\xD9  " + end,
      " \xBA  Highest Message # Read... 3000000001" + Spaces(38) + end,
      " \xBA  QWK Max Messages Per Area 50   " + Spaces(43) + end,
      " \xBA  QWK Max Messages......... 500  " + Spaces(43) + end,
      " \xBA  QWK Archiver Type........ 3  " + Spaces(45) + end,
      " \xBA  RIP Font................. Large" + Spaces(43) + end,
  };
  // The list above ends at row 17. Five empty rows bring it to 22, so the key line falls on row 23
  // and the bottom frame on row 24.
  for (int i = 0; i < 5; ++i) rows.push_back(" \xBA" + Spaces(76) + end);
  rows.push_back(Visible(" \xBA  \x03 1 \x07- First Page              \x03 P \x07- Previous Page               "
                         "\x03 H \x07- Help   ") +
                 end);
  rows.push_back(" \xC8" + std::string(76, '\xCD') + "\xBC ");
  for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(Row(int(i) + 1), rows[i]) << "row " << i + 1;
  EXPECT_EQ(ScreenAttr(31, 6), 0x0F);  // value
  EXPECT_EQ(ScreenAttr(41, 6), 0x07);  // label
}

TEST_F(PagesTest, FrameHoldsOnEveryPage) {
  UserRecord full = FullRecord();
  // All flag bits on, including the deleted one, so the tag in the top frame is drawn along with
  // the fullest cells.
  full.UserFlags = 0xFFFFFFFFu;
  full.CheckMail = 2;
  UserRecord odd{};  // values outside the enumerations, years past 1999
  odd.Sex = 3;
  odd.DateFormat = 5;
  odd.LogLevel = 7;
  odd.CheckMail = 9;
  odd.RipFont = 2;
  // Years are shown by their last two digits, so these two come out as 00 and 55 and need no more
  // room than others.
  odd.BirthDate = {1, 1, 200};
  odd.TbLastUsed = {1, 1, 255};
  UserRecord unterminated;  // every byte 'X': texts without their terminator
  std::memset(&unterminated, 'X', sizeof unterminated);
  // RecordNo and ScreenLength are put back after the fill, so the record number stays within the
  // 250 users and the height is an ordinary one. The remaining numbers keep the fill pattern.
  unterminated.RecordNo = 3;
  unterminated.ScreenLength = 24;
  UserRecord widest{};  // numbers wider than their cells, as another program may store them
  widest.ScreenLength = 65535;
  // The smallest 32-bit number takes 11 characters where the cell has 10, and -32768 takes 6 where
  // the cell has 5. The extra character has to come out of the blanks that follow and must not
  // push the frame.
  widest.TimeUsedToday = INT32_MIN;
  widest.TbTimeBalance = widest.TbKbBalance = widest.TbTimeWithdrawn = widest.TbKbWithdrawn = -32768;
  widest.LastTime = {255, 255, 255};
  // The same impossible date goes into each of the nine date fields. Month 255, day 200 and year
  // 199 show as 255/200/99, ten characters where a normal date takes eight.
  for (RecordDate* d :
       {&widest.BirthDate, &widest.FirstDate, &widest.ExpDate, &widest.LastDate, &widest.LastPwdChange,
        &widest.LastNewFilesCheck, &widest.TbTimePayback, &widest.TbKbPayback, &widest.TbLastUsed})
    *d = {200, 255, 199};
  const UserRecord* records[] = {&full, &odd, &unterminated, &widest};
  for (const UserRecord* r : records)
    for (int page = 1; page <= 3; ++page) {
      // What is checked here is the frame alone: whatever the cells hold, they may not move or
      // overwrite columns 2 and 79, nor reach the rows below the page.
      SCOPED_TRACE("page " + std::to_string(page));
      Draw(*r, page);
      ExpectFrame(page);
    }
}

// One row of the table: set changes a zeroed record, the given page is drawn, and the text at
// column and row must equal shown. Trailing blanks in shown are part of the check. "Male   " is
// padded to the width of "Unknown", and a row that ends in \xBA reaches to the frame, which proves
// that an overlong value used up blanks and shifted nothing.
struct CellCase {
  const char* name;
  // A plain function pointer, so the table's lambdas can't capture anything and each case depends
  // on its record alone.
  void (*set)(UserRecord&);
  int page, column, row;
  std::string shown;
};

// clang-format off
const CellCase CellCases[] = {
    {"zero sex", [](UserRecord&) {}, 1, 62, 6, "Unknown"},
    {"zero date format", [](UserRecord&) {}, 1, 62, 7, "MM/DD/YY  "},
    {"zero log level", [](UserRecord&) {}, 1, 62, 11, "Friend    "},
    {"zero dates", [](UserRecord&) {}, 1, 62, 5, "00/00/00"},
    {"zero flags", [](UserRecord&) {}, 1, 16, 13, std::string(32, '-')},
    {"no protocol", [](UserRecord&) {}, 1, 62, 9, Spaces(17)},
    {"zero check mail", [](UserRecord&) {}, 2, 29, 13, "No "},
    {"zero rip font", [](UserRecord&) {}, 3, 31, 17, "Small"},
    {"zero counter", [](UserRecord&) {}, 2, 29, 7, Pad("0", 10)},
    {"male", [](UserRecord& r) { r.Sex = 1; }, 1, 62, 6, "Male   "},
    {"sex past the table", [](UserRecord& r) { r.Sex = 3; }, 1, 62, 6, "?      "},
    {"date format dd/mm/yy", [](UserRecord& r) { r.DateFormat = 2; }, 1, 62, 7, "DD/MM/YY  "},
    {"date format past the table", [](UserRecord& r) { r.DateFormat = 5; }, 1, 62, 7, "?         "},
    {"log level past the table", [](UserRecord& r) { r.LogLevel = 7; }, 1, 62, 11, "?         "},
    {"date ignores the user's format", [](UserRecord& r) { r.DateFormat = 2; r.BirthDate = {24, 12, 95}; },
     1, 62, 5, "12/24/95"},
    {"year from 2000", [](UserRecord& r) { r.ExpDate = {9, 8, 100}; }, 1, 16, 14, "08/09/00"},
    {"flag A only", [](UserRecord& r) { r.AccessFlags = 0x80000000u; }, 1, 16, 13, "A" + std::string(31, '-')},
    {"check mail yes", [](UserRecord& r) { r.CheckMail = 1; }, 2, 29, 13, "Yes"},
    {"check mail ask", [](UserRecord& r) { r.CheckMail = 2; }, 2, 29, 13, "Ask"},
    {"check mail large value", [](UserRecord& r) { r.CheckMail = 200; }, 2, 29, 13, "Ask"},
    {"check new files ask", [](UserRecord& r) { r.CheckNewFiles = 2; }, 2, 67, 13, "Ask"},
    {"rip font large", [](UserRecord& r) { r.RipFont = 2; }, 3, 31, 17, "Large"},
    {"negative time balance", [](UserRecord& r) { r.TbTimeBalance = -120; }, 3, 30, 6, "-120 "},
    {"negative time used", [](UserRecord& r) { r.TimeUsedToday = -5; }, 2, 29, 6, Pad("-5", 10)},
    {"time loaned", [](UserRecord& r) { r.TbKbLoaned = 65535; }, 3, 57, 7, "65535"},
    {"payback date", [](UserRecord& r) { r.TbKbPayback = {2, 3, 104}; }, 3, 57, 9, "03/02/04"},
    {"highest message", [](UserRecord& r) { r.HighMsgRead = 4294967295u; }, 3, 31, 13, "4294967295"},
    {"qwk archiver as number", [](UserRecord& r) { r.QwkArchiver = 255; }, 3, 31, 16, "255"},
    {"pending credit", [](UserRecord& r) { r.PendingCredit = 77; }, 2, 67, 11, Pad("77", 10)},
    {"password change date", [](UserRecord& r) { r.LastPwdChange = {31, 12, 99}; }, 2, 67, 7, "12/31/99"},
    {"company cut at 50", [](UserRecord& r) { std::memset(r.Company, 'q', sizeof r.Company); }, 2, 14, 5,
     std::string(50, 'q') + Spaces(15) + "\xBA"},
    {"name whole on page 2", [](UserRecord& r) { SetFieldText(r.Name, Text('A', 35)); }, 2, 12, 2, Text('A', 35)},
    {"name whole on page 3", [](UserRecord& r) { SetFieldText(r.Name, Text('A', 35)); }, 3, 12, 2, Text('A', 35)},
    {"name cut on page 1", [](UserRecord& r) { SetFieldText(r.Name, Text('A', 35)); }, 1, 16, 2,
     Text('A', 32) + "  "},
    {"comment cut at 65", [](UserRecord& r) { SetFieldText(r.Comment, Text('c', 76)); }, 1, 13, 19,
     Text('c', 65) + " \xBA"},
    {"screen length wider than its cell", [](UserRecord& r) { r.ScreenLength = 65535; }, 1, 62, 8,
     "65535" + Spaces(12) + "\xBA"},
    {"date parts wider than their cells", [](UserRecord& r) { r.ExpDate = {200, 255, 199}; r.LastDate = r.ExpDate; },
     1, 16, 14, "255/200/99" + Spaces(24) + "Last  Call: 255/200/99" + Spaces(7) + "\xBA"},
    {"time parts wider than their cells", [](UserRecord& r) { r.LastTime = {250, 7, 128}; }, 1, 62, 15,
     "250:07:128" + Spaces(7) + "\xBA"},
    {"smallest time used", [](UserRecord& r) { r.TimeUsedToday = INT32_MIN; }, 2, 29, 6,
     "-2147483648 Total Messages Posted..... 0         " + Spaces(1) + "\xBA"},
    {"smallest time balance", [](UserRecord& r) { r.TbTimeBalance = -32768; }, 3, 30, 6,
     "-32768    Time Loaned..... 0"},
    {"control bytes in a text are only shown", [](UserRecord& r) { SetFieldText(r.City, "a\x03" "b\x0c"); },
     1, 16, 5, "a?b?"},
};
// clang-format on

TEST_F(PagesTest, CellsShowTheirValues) {
  for (const auto& c : CellCases) {
    SCOPED_TRACE(c.name);
    // A new zeroed record for each case, so a value set by one row can't be seen in the next.
    UserRecord r{};
    c.set(r);
    Draw(r, c.page, 2);
    // The length of the expected text decides how many cells are read. What lies beyond it isn't
    // looked at, so a case that cares about its surroundings has to spell them out.
    EXPECT_EQ(At(c.column, c.row, int(c.shown.size())), c.shown);
  }
}

TEST_F(PagesTest, PageTwoShowsEachUserFlagInItsCell) {
  // Bit numbers don't follow the layout: bit 5 stands below bit 3 and above bit 4. The table
  // therefore gives each of the bits 0 to 20 its own cell.
  struct Cell {
    int bit, column, row;
  };
  // clang-format off
  const Cell cells[] = {
      {2, 18, 14}, {3, 18, 15}, {5, 18, 16}, {4, 18, 17}, {1, 18, 18}, {13, 18, 19}, {14, 18, 20},
      {20, 18, 21}, {7, 46, 14}, {8, 46, 15}, {10, 46, 16}, {11, 46, 17}, {12, 46, 18}, {6, 46, 19},
      {9, 72, 14}, {16, 72, 15}, {17, 72, 16}, {18, 72, 17}, {19, 72, 18}, {15, 72, 19}, {0, 72, 20},
  };
  // clang-format on
  for (const auto& cell : cells) {
    SCOPED_TRACE("bit " + std::to_string(cell.bit));
    UserRecord r{};
    // For bit 0 this makes 0xFFE00001, and a single Yes is expected at column 72, row 20. If a
    // high bit leaked into a cell, the count below would rise above one.
    r.UserFlags = (1u << cell.bit) | 0xFFE00000u;  // bits 21 to 31 mean nothing here
    Draw(r, 2);
    EXPECT_EQ(At(cell.column, cell.row, 3), "Yes");
    // Counts each Yes on the flag rows 14 to 21, searching again one place past the last hit as a
    // row has up to three cells. Row 13 is left out because its two mail and file settings aren't
    // flags.
    int yes = 0;
    for (int row = 14; row <= 21; ++row)
      for (size_t at = Row(row).find("Yes"); at != std::string::npos; at = Row(row).find("Yes", at + 1)) ++yes;
    EXPECT_EQ(yes, 1);
  }
}

TEST_F(PagesTest, PagesTwoAndThreeStaticLines) {
  // With a zeroed record, the values in these lines are plain zeros and zero dates, so they can be
  // written into the expected text.
  UserRecord r{};
  Draw(r, 2);
  EXPECT_EQ(Row(4), " \xC7" + std::string(33, '\xC4') + "\xB4 Page 2 \xC3" + std::string(33, '\xC4') + "\xB6 ");
  EXPECT_EQ(Row(23), Visible(" \xBA  \x03 N \x07- Next Page               \x03 P \x07- Previous Page"
                             "               \x03 H \x07- Help   \xBA "));
  EXPECT_EQ(Row(6), " \xBA  Time Used Today........ 0          Total Messages Posted..... 0           \xBA ");
  Draw(r, 3);
  // Position 35 counts from 0 and is column 36: a blank, the left junction and 33 line characters
  // come before it.
  EXPECT_EQ(Row(4).substr(35, 10), "\xB4 Page 3 \xC3");
  EXPECT_EQ(Row(5), " \xBA  \xDA\xC4\xB4 Time Bank \xC3" + std::string(56, '\xC4') + "\xBF  \xBA ");
  EXPECT_EQ(Row(12), " \xBA  \xC0" + std::string(70, '\xC4') + "\xD9  \xBA ");
  EXPECT_EQ(Row(8), " \xBA  \xB3  Time Withdrawn Today. 0         Time To Payback. 00/00/00           \xB3  \xBA ");
  EXPECT_EQ(Row(23), Visible(" \xBA  \x03 1 \x07- First Page              \x03 P \x07- Previous Page"
                             "               \x03 H \x07- Help   \xBA "));
}

// Labels are written just long enough to tell similar fields apart. "Avatar." differs from
// "Avatar+" by its last character, and "QWK Max Messages." can't match the longer per-area label.
// The last call's date and time share the label "Last  Call:", so their entries also hold the
// start of a zero value, "00/" or "00:".
struct MarkerCase {
  int page, field;
  const char* label;  // printed just right of the marker cell
};

// clang-format off
const MarkerCase MarkerCases[] = {
    {1, 1, "User Name"}, {1, 2, "Alias"}, {1, 3, "Password"}, {1, 4, "City"}, {1, 5, "State"},
    {1, 6, "Country"}, {1, 7, "Address 1"}, {1, 8, "Address 2"}, {1, 9, "Address 3"},
    {1, 10, "ForwardTo"}, {1, 11, "Level"}, {1, 12, "Flags"}, {1, 13, "Exp. Date"},
    {1, 14, "Exp. Level"}, {1, 15, "Ex.FlagsOn"}, {1, 16, "Ex.FlagsOff"}, {1, 17, "Comment"},
    {1, 18, "VoicePhone"}, {1, 19, "DataPhone"}, {1, 20, "FaxPhone"}, {1, 21, "Birth Date"},
    {1, 22, "Sex"}, {1, 23, "Date Fmt"}, {1, 24, "Height"}, {1, 25, "DefaultProt"},
    {1, 26, "Language"}, {1, 27, "Log Level"}, {1, 28, "Netm.Credit"}, {1, 29, "First Call"},
    {1, 30, "Last  Call: 00/"}, {1, 31, "Last  Call: 00:"},
    {2, 1, "Company"}, {2, 2, "Time Used Today"}, {2, 3, "Times Called"}, {2, 4, "# of Downloads"},
    {2, 5, "KB Downloaded"}, {2, 6, "# of Uploads"}, {2, 7, "KB Uploaded"},
    {2, 8, "Last File Area Accessed"}, {2, 9, "Check Mail At Login"}, {2, 10, "Screen Pause"},
    {2, 11, "Clear Screen"}, {2, 12, "No IBM Char."}, {2, 13, "Hotkeys"}, {2, 14, "ANSI"},
    {2, 15, "Avatar."}, {2, 16, "Avatar+"}, {2, 17, "No RIP"}, {2, 18, "Total Messages Posted"},
    {2, 19, "Last Password Change"}, {2, 20, "Last New Files Check"}, {2, 21, "Total Time Used"},
    {2, 22, "KB Downloaded Today"}, {2, 23, "Netmail Credit Pending"},
    {2, 24, "Last Message Area Accessed"}, {2, 25, "Check New Files At Login"}, {2, 26, "No Kill"},
    {2, 27, "Ignore D/Load Hours"}, {2, 28, "No Top Statistics"}, {2, 29, "Hidden"},
    {2, 30, "Quiet?"}, {2, 31, "Full Screen Editor"}, {2, 32, "Attention Music"},
    {2, 33, "Page Priority"}, {2, 34, "Local Only"}, {2, 35, "Multi Logon"},
    {2, 36, "Free Time In Chat"}, {2, 37, "Guest"}, {2, 38, "Deleted"},
    {3, 1, "Time Balance"}, {3, 2, "KByte Balance"}, {3, 3, "Time Withdrawn Today"},
    {3, 4, "KByte Withdrawn Today"}, {3, 5, "Time Deposited Today"}, {3, 6, "KByte Deposited Today"},
    {3, 7, "Time Loaned"}, {3, 8, "KByte Loaned"}, {3, 9, "Time To Payback"},
    {3, 10, "KByte To Payback"}, {3, 11, "Last Used"}, {3, 12, "Highest Message # Read"},
    {3, 13, "QWK Max Messages Per Area"}, {3, 14, "QWK Max Messages."}, {3, 15, "QWK Archiver Type"},
    {3, 16, "RIP Font"},
};
// clang-format on

TEST_F(PagesTest, MarkerStandsLeftOfEachFieldLabel) {
  // Indexed by page number, so element 0 stays unused.
  int fields[4] = {};
  for (const auto& c : MarkerCases) {
    SCOPED_TRACE("page " + std::to_string(c.page) + " field " + std::to_string(c.field));
    ++fields[c.page];
    // The record must be zeroed here, because two of the labels include the first characters of a
    // zero date and a zero time.
    Draw(UserRecord{}, c.page, c.field);
    ASSERT_TRUE(Run([] { GotoMarker(); }));
    // GotoMarker has moved the cursor onto the marker cell, so its position is taken from the
    // screen model and not from the field table.
    int column = Screen.column, row = Screen.row;
    EXPECT_EQ(At(column, row, 1), ">");
    EXPECT_EQ(ScreenAttr(column, row), 0x0B);
    std::string label = c.label;
    EXPECT_EQ(At(column + 1, row, int(label.size())), label);
    // Has effect on page 1 only, where the password's place must show this text; on the other
    // pages the cells are compared with themselves.
    EXPECT_EQ(At(16, 4, 11), c.page == 1 ? "<NOT SHOWN>" : At(16, 4, 11));
  }
  // The list must be complete as well as right: its 31, 38 and 16 entries have to equal the pages'
  // own counts, so a field added to a page needs an entry here.
  for (int page = 1; page <= 3; ++page) EXPECT_EQ(fields[page], PageFieldCount(page));
}

// While a page waits, the cursor stands where the caller looks: on the
// first cell of the marked field's value, after its label.
TEST_F(PagesTest, CursorRestsOnTheMarkedFieldsValue) {
  for (const auto& c : MarkerCases) {
    SCOPED_TRACE("page " + std::to_string(c.page) + " field " + std::to_string(c.field));
    // A filled record, since an empty text would leave a blank under the cursor and the last check
    // below asks for a visible character.
    Draw(FullRecord(), c.page, c.field);
    ASSERT_TRUE(Run([] { GotoMarker(); }));
    // The marker's position is saved first, because GotoMarkedField moves the same cursor.
    int marker = Screen.column, row = Screen.row;
    ASSERT_TRUE(Run([] { GotoMarkedField(); }));
    EXPECT_EQ(Screen.row, row);
    std::string label = c.label;
    // For the two last-call entries the part after the colon belongs to the value, so "Last  Call:
    // 00/" is cut back to "Last  Call:".
    if (size_t colon = label.find(':'); colon != std::string::npos) label.resize(colon + 1);  // a value follows
    // The first column after the label. For Alias the marker is at column 3 and the label takes 4
    // to 8, so after is 9; the cursor must be at 16, with six dots and a blank between.
    int after = marker + 1 + int(label.size());
    // Ends the test if the cursor isn't past the label, as the difference is used as a length
    // below and back() needs at least one character.
    ASSERT_GT(Screen.column, after);
    // Between the label and the value only its dots and a space or two.
    std::string between = At(after, row, Screen.column - after);
    EXPECT_EQ(between.find_first_not_of(". :"), std::string::npos) << Row(row);
    EXPECT_EQ(between.back(), ' ') << Row(row);
    EXPECT_NE(At(Screen.column, row, 1), " ") << Row(row);
  }
}

TEST_F(PagesTest, RecordAndDeletedTagsOverTheTopFrame) {
  UserRecord r{};
  for (int page = 1; page <= 3; ++page) {
    SCOPED_TRACE("page " + std::to_string(page));
    // Cleared on each pass, because the page before ended with the deleted bit set.
    r.UserFlags = 0;
    Draw(r, page);
    EXPECT_EQ(At(3, 1, 16), "\xB5 Record 1/250 \xC6");
    EXPECT_EQ(At(5, 1, 12), "Record 1/250");
    EXPECT_EQ(ScreenAttr(5, 1), 0x0E);
    // Without the flag, the 13 cells that the tag would cover are plain frame line.
    EXPECT_EQ(At(65, 1, 13), std::string(13, '\xCD'));
    r.UserFlags = UfDeleted;
    Draw(r, page);
    EXPECT_EQ(At(65, 1, 13), "\xB5 *DELETED* \xC6");
    EXPECT_EQ(ScreenAttr(67, 1), 0x0C);
  }
  // The largest numbers used here: 32766 is shown as 32767, and the tag grows from 16 to 22
  // characters.
  r.RecordNo = 32766;
  NumUsers = 32767;
  Draw(r, 1);
  EXPECT_EQ(At(3, 1, 22), "\xB5 Record 32767/32767 \xC6");
}

TEST_F(PagesTest, OnlineTagInTheBottomFrame) {
  // The user is second in the list, so looking at the first entry alone isn't enough to find him.
  testutil::WriteFile(Path("ONLINE.PRO"), testutil::OnlineFile({"Other", "Jane Doe"}));
  UserRecord r = testutil::MakeUser(7, "Jane Doe");
  // The row of the bottom frame, indexed by page; element 0 is unused.
  const int bottom[] = {0, 22, 24, 24};
  for (int page = 1; page <= 3; ++page) {
    SCOPED_TRACE("page " + std::to_string(page));
    Draw(r, page);
    EXPECT_EQ(At(65, bottom[page], 10), "\xB5 ONLINE \xC6");
    // The deleted tag's 0x0C with the top bit set as well, which in text-mode attributes means
    // blinking.
    EXPECT_EQ(ScreenAttr(67, bottom[page]), 0x8C);
    // The tag overwrites part of the bottom line, and the corners at its ends must still stand.
    ExpectFrame(page);
  }
  // "Jane" is only the beginning of the name in the list. Names must match as a whole, so the
  // bottom frame stays unbroken.
  Draw(testutil::MakeUser(7, "Jane"), 1);
  EXPECT_EQ(At(65, 22, 10), std::string(10, '\xCD'));
}

}  // namespace

// The page field table's cells against the pages' own lines, which are laid
// out apart from it: every field's marker cell stands blank just before its
// label, and its value begins in the values' colour at the value column,
// right after its label.
TEST_F(PagesTest, EveryFieldRowMeetsItsLabelAndValueOnThePage) {
  UserRecord r = testutil::EveryFieldRecord();
  for (int page = 1; page <= 3; ++page) {
    for (int field = 1; field <= PageFieldCount(page); ++field) {
      // The field being checked must not be the marked one, or its marker cell would hold ">" and
      // not a blank. Field 2 is marked while field 1 is checked, and field 1 in the other cases.
      Draw(r, page, field == 1 ? 2 : 1);  // another field marked
      const PageField* f = FindPageField(page, field);
      SCOPED_TRACE("page " + std::to_string(page) + ", field " + std::to_string(field));
      EXPECT_EQ(At(f->markerColumn, f->markerRow, 1), " ");
      EXPECT_NE(At(f->markerColumn + 1, f->markerRow, 1), " ");
      EXPECT_EQ(ScreenAttr(f->valueColumn, f->markerRow), 0x0F);  // the values' white
      // The value must follow its label's dots or a blank directly. A value column that is one too
      // far right would have the value's own first character before it.
      std::string before = At(f->valueColumn - 1, f->markerRow, 1);
      EXPECT_TRUE(before == " " || before == ".") << "before the value: '" << before << "'";
    }
  }
}

namespace {

// The README's picture of page 1 is the demo's first record as the editor
// draws it after U at the main menu, character for character.
class ReadmePictureTest : public HostFixture {};

TEST_F(ReadmePictureTest, IsTheDemosFirstPage) {
  // Found from this source file's own path, two levels up from it, so the test doesn't depend on
  // the directory it is run from.
  std::ifstream readme(std::filesystem::path(__FILE__).parent_path().parent_path() / "README.md");
  std::vector<std::string> picture;
  // The picture starts at the first line with five blanks and the UTF-8 top left corner, and lines
  // are then taken until there are 22. A later line with the same beginning would still be added,
  // so a second such picture makes the count wrong and fails the check below.
  for (std::string line; std::getline(readme, line);)
    if (line.rfind("     \xE2\x95\x94", 0) == 0 || (!picture.empty() && picture.size() < 22))
      picture.push_back(line);
  ASSERT_EQ(picture.size(), 22u) << "the README's page picture not found";

  std::string error;
  ASSERT_TRUE(MakeDemo(dir, error)) << error;
  HostSettings settings;
  settings.systemDir = dir;
  ASSERT_TRUE(Script::Start(settings, error)) << error;
  std::vector<std::string> page;
  // Takes a copy of the rows while the program waits for input, as the page may be gone from the
  // screen once the menu returns. Waits on other screens are passed over, and the list is emptied
  // before each copy, so the last sight of page 1 is what counts.
  Script::OnWait = [&] {
    if (!testutil::ScreenHas("User Name..")) return;
    page.clear();
    for (int row = 1; row <= 22; ++row) {
      // The screen holds one byte per cell and the README is UTF-8, so each row is converted
      // before the two are compared.
      std::string text = Row(row), utf8;
      Cp437ToUtf8(text.data(), text.size(), utf8);
      page.push_back(utf8);
    }
  };
  // The key is queued before the menu starts, so it is already there when the menu asks for input.
  Script::Key('U');
  Run(RunMainMenu);
  // The callback refers to the local list page and must be taken away before that goes out of
  // scope.
  Script::OnWait = nullptr;
  ASSERT_EQ(page.size(), 22u) << "page 1 was never drawn";
  // For a text of blanks only, find_last_not_of returns npos, and adding 1 wraps it to 0, so the
  // whole text is erased as it should be.
  auto trimmed = [](std::string s) { return s.erase(s.find_last_not_of(' ') + 1); };
  // The first four characters are the README's indent for a code block. Blanks at the end are
  // dropped on both sides, since the screen's rows fill all 80 columns and the README's lines need
  // not.
  for (size_t i = 0; i < 22; ++i) EXPECT_EQ(trimmed(picture[i].substr(4)), trimmed(page[i])) << "row " << i + 1;
}

}  // namespace
