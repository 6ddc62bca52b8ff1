/*
 * Builds a small set of demonstration data files in memory and writes them into a directory that
 * does not have them yet. Constant tables hold the callers, validation templates, flag
 * descriptions and letters; builder functions turn them into packed records or CR LF text, and
 * DemoFiles pairs the bytes with file names. What the caller table leaves open is computed from
 * the caller's position, without clock or random numbers, so each run gives the same bytes.
 * MakeDemo checks all target names before it creates the first file. The tables refer to one
 * another by position, flag letter and message file name, so an edit to one may need an edit to
 * another.
 */
#include "app/demo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "formats/flag_descriptions.h"
#include "formats/online.h"
#include "formats/template.h"
#include "formats/user_record.h"
#include "host/store/files.h"

namespace {

// The bytes of one packed record of a data file.
template <typename Record>
std::string Bytes(const Record& r) {
  // Copies the record's memory as it is, so the record type must be packed and free of pointers.
  // The explicit length keeps the zero bytes inside.
  return std::string(reinterpret_cast<const char*>(&r), sizeof r);
}

// ---- The callers ----

// UserFlags sets the callers chose.
constexpr uint32_t Ansi = UfAnsi | UfScreenPause | UfClearScreen | UfFullScreenEditor;
// The sets build on one another: a flag added to Ansi also reaches Hot and Sysop.
constexpr uint32_t Hot = Ansi | UfHotkeys;
constexpr uint32_t Plain = UfScreenPause | UfClearScreen;  // no ANSI: a plain terminal
// Has UfAvatar in the place of UfAnsi and is otherwise the same as the Ansi set.
constexpr uint32_t Avatar = UfAvatar | UfScreenPause | UfClearScreen | UfFullScreenEditor;
// Includes UfNoKill, which purge respects, so that this account is not removed from the demo.
constexpr uint32_t Sysop =
    Hot | UfNoKill | UfNoTopStatistics | UfIgnoreDownloadHours | UfPagePriority | UfMultiLogon;

// The zero date stands for "no date". MakeRecord recognises it by its year byte, so a real
// expiration date needs a year other than 0.
constexpr RecordDate Never{0, 0, 0};

// The rows below are filled by position, so a member added or moved here shifts the values of the
// rows. Members of the user record that have no column here are computed in MakeRecord.
struct DemoUser {
  // A hex escape swallows the hex digits that follow it. Texts with a letter from a to f or a
  // digit right after a CP437 byte are therefore split into two literals, as in "\xE1" "e".
  const char* name;
  const char* alias;
  const char* password;
  const char* city;
  const char* state;
  const char* country;
  const char* company;
  const char* street;
  const char* postal;
  const char* phone;
  const char* comment;
  // Also steers other values in MakeRecord: 5, 100 and up, and 60000 and up lead to their own log
  // level, netmail credit or expiration settings.
  uint16_t level;
  const char* flags;  // access flag letters set
  uint32_t userFlags;
  uint8_t sex;
  // Written as day, month, year. The first call must not be later than the last one, as
  // MonthsBefore uses it as the lower bound for computed dates.
  RecordDate birth, first, last;  // year bytes are the year minus 1900
  // The base for the downloads, uploads, posted messages, total time and highest message read of
  // the record.
  uint32_t calls;
  // With Never the three expiration fields of the record stay zero.
  RecordDate expires;
};

// Texts are CP437: \x81 is u-umlaut, \x94 o-umlaut, \xE1 sharp s and so on.
// clang-format off
const DemoUser Users[] = {
    {"Martin Ashcroft", "Sysop", "lighthouse", "Duluth", "Minnesota", "USA", "Harbour Light Software",
     "118 Lakeview Terrace", "Duluth, MN 55802", "(218) 555-0100", "System operator", 65535,
     "ABCDEFGHIJKLMNOPQRSTUVWXYZ123456", Sysop, 1, {14, 3, 62}, {2, 9, 93}, {21, 11, 124}, 4127, Never},
    {"Karen Whitfield", "Kaz", "bluebird7", "Superior", "Wisconsin", "USA", "", "2207 Tower Avenue",
     "Superior, WI 54880", "(715) 555-0188", "Co-sysop, runs the message areas", 60000,
     "ABCDEFGHIJKLMNOPQRSTUVWXYZ", Hot | UfNoKill, 2, {30, 7, 68}, {11, 10, 93}, {20, 11, 124}, 2210, Never},
    {"J\x81rgen M\x81ller", "Juergen", "elbe1994", "Hamburg", "Hamburg", "Germany",
     "M\x81ller Elektronik GmbH", "Osterstra\xE1" "e 12", "20259 Hamburg", "+49 40 5550123",
     "FidoNet point 2:240/5.3", 50, "ABCDEFG", Ansi, 1, {2, 2, 71}, {5, 4, 94}, {3, 8, 102}, 612, Never},
    {"Dwayne Porter", "DPorter", "swordfish", "Minneapolis", "Minnesota", "USA", "Porter Plumbing",
     "4410 Nicollet Avenue", "Minneapolis, MN 55419", "(612) 555-0147", "", 20, "ABC", Ansi, 1,
     {19, 5, 75}, {12, 1, 95}, {28, 6, 97}, 87, Never},
    {"Lisa Marchetti", "Nightowl", "owl2000", "Thunder Bay", "Ontario", "Canada", "", "77 Red River Road",
     "Thunder Bay, ON P7B 1A5", "(807) 555-0162", "Plays the door games every night", 50, "ABCDE", Hot,
     2, {8, 11, 79}, {3, 3, 96}, {19, 11, 124}, 1480, Never},
    {"Richard Hollis", "Hollis", "mustang65", "Eau Claire", "Wisconsin", "USA", "Hollis & Sons Auto Repair",
     "1502 Hastings Way", "Eau Claire, WI 54701", "(715) 555-0133", "Supporter since 1996", 100,
     "ABCDEFG", Hot | UfIgnoreDownloadHours, 1, {23, 9, 58}, {14, 6, 96}, {21, 11, 124}, 2034, Never},
    {"Fran\x87ois Lef\x8Avre", "Frankie", "baguette", "Montr\x82" "al", "Qu\x82" "bec", "Canada", "",
     "3450 rue Saint-Denis", "Montr\x82" "al, QC H2X 3L3", "(514) 555-0176", "", 20, "ABC", Ansi, 1,
     {17, 6, 81}, {9, 9, 97}, {2, 2, 98}, 41, Never},
    {"Grace Lindqvist", "Grace", "norrsken", "Bloomington", "Minnesota", "USA", "Lakeside Library",
     "8001 Xerxes Avenue South", "Bloomington, MN 55431", "(952) 555-0119",
     "Runs the genealogy conference", 50, "ABCDEFH", Ansi, 2, {4, 12, 49}, {22, 2, 94},
     {15, 10, 124}, 955, Never},
    {"Peter van der Berg", "Flyingdutch", "tulips", "Utrecht", "Utrecht", "Netherlands", "",
     "Oudegracht 231", "3511 NK Utrecht", "+31 30 5550190", "Trial member", 30, "ABC", Hot, 1,
     {1, 1, 84}, {6, 10, 124}, {18, 11, 124}, 14, {5, 12, 124}},
    {"Alan Mercer", "Alan", "qwerty", "St. Paul", "Minnesota", "USA", "Mercer Insurance Agency",
     "355 Grand Avenue", "St. Paul, MN 55102", "(651) 555-0102", "", 50, "ABCDE", Ansi, 1,
     {12, 10, 55}, {30, 11, 93}, {6, 4, 99}, 388, Never},
    {"Susan O'Brien", "Sunny", "shamrock", "Dublin", "Leinster", "Ireland", "", "14 Merrion Square",
     "Dublin 2", "+353 1 5550147", "Validated by phone", 20, "ABC", Ansi, 2, {29, 2, 72},
     {17, 3, 101}, {9, 9, 103}, 52, Never},
    {"Howard Kleinschmidt", "Howie", "accordion", "New Ulm", "Minnesota", "USA", "Kleinschmidt Dairy",
     "RR 2 Box 114", "New Ulm, MN 56073", "(507) 555-0138", "", 20, "ABC", Ansi, 1, {5, 8, 47},
     {3, 7, 95}, {11, 12, 96}, 29, Never},
    {"Bob Tanner", "Tanner", "password", "Fargo", "North Dakota", "USA", "", "1021 2nd Avenue North",
     "Fargo, ND 58102", "(701) 555-0154", "Calls with a plain terminal", 20, "ABC", Plain, 1,
     {13, 4, 66}, {1, 5, 95}, {30, 11, 124}, 266, Never},
    {"Mei-Ling Cho", "Pixel", "hanbok88", "Rochester", "Minnesota", "USA", "Mayo Clinic",
     "200 First Street SW", "Rochester, MN 55905", "(507) 555-0171", "Uploads ANSI art", 50, "ABCDEFU",
     Hot, 2, {21, 3, 80}, {8, 8, 98}, {12, 11, 124}, 734, Never},
    {"Gordon McAllister", "Scotty", "haggis", "Edinburgh", "Lothian", "United Kingdom",
     "McAllister Marine Ltd", "22 Leith Walk", "Edinburgh EH6 5AA", "+44 131 4960322", "", 50,
     "ABCDEF", Ansi, 1, {27, 1, 60}, {19, 12, 96}, {14, 2, 105}, 198, Never},
    {"Tina Kowalski", "TinaK", "pierogi", "Chicago", "Illinois", "USA", "", "5133 South Archer Avenue",
     "Chicago, IL 60632", "(773) 555-0129", "Trial member", 30, "ABC", Ansi, 2, {10, 10, 86},
     {1, 11, 124}, {17, 11, 124}, 9, {1, 12, 124}},
    {"Eric Sandvik", "Viking", "fjord22", "Two Harbors", "Minnesota", "USA", "", "612 7th Avenue",
     "Two Harbors, MN 55616", "(218) 555-0193", "Ham radio, KB0XYZ", 50, "ABCDEJ", Hot, 1,
     {16, 6, 63}, {25, 3, 94}, {8, 11, 124}, 1322, Never},
    {"Donna Reyes", "Donna", "sunflower", "Phoenix", "Arizona", "USA", "Desert Sun Realty",
     "3800 North Central Avenue", "Phoenix, AZ 85012", "(602) 555-0164", "", 20, "ABC", Ansi, 2,
     {3, 5, 69}, {12, 12, 99}, {4, 1, 100}, 18, Never},
    {"Walter Brandt", "Wally", "zeppelin", "Milwaukee", "Wisconsin", "USA", "Brandt Brewing Supply",
     "901 North Water Street", "Milwaukee, WI 53202", "(414) 555-0145", "Supporter", 100, "ABCDEFG",
     Hot, 1, {18, 11, 52}, {4, 4, 93}, {19, 11, 124}, 3015, {31, 12, 125}},
    {"Anna Petrova", "Anya", "matryoshka", "Toronto", "Ontario", "Canada", "", "88 Bloor Street West",
     "Toronto, ON M5S 1M5", "(416) 555-0181", "", 20, "ABC", Ansi, 2, {25, 12, 77}, {15, 5, 102},
     {30, 6, 102}, 11, Never},
    {"Kevin Duffy", "Kdog", "metallica", "Brainerd", "Minnesota", "USA", "", "1415 Oak Street",
     "Brainerd, MN 56401", "(218) 555-0114", "Warned twice: flaming in the chat area", 5, "A", Ansi, 1,
     {7, 7, 82}, {2, 6, 97}, {1, 3, 99}, 143, Never},
    {"Linda Haugen", "Linda", "lefse", "Moorhead", "Minnesota", "USA", "Haugen Quilts", "302 Main Avenue",
     "Moorhead, MN 56560", "(218) 555-0126", "", 50, "ABCDE", Ansi, 2, {11, 9, 57}, {20, 1, 96},
     {27, 10, 121}, 611, Never},
    {"Stefan Novak", "Stevo", "prague68", "Cedar Rapids", "Iowa", "USA", "Novak Printing",
     "115 3rd Avenue SE", "Cedar Rapids, IA 52401", "(319) 555-0157", "", 20, "ABC", Ansi, 1,
     {9, 8, 68}, {13, 2, 98}, {14, 2, 98}, 3, {14, 3, 98}},
    {"Old Account", "", "", "Duluth", "Minnesota", "USA", "", "", "", "", "Duplicate account, deleted",
     10, "", Ansi | UfDeleted, 0, Never, {9, 10, 95}, {9, 10, 95}, 1, Never},
    {"Brian Whitaker", "Whit", "gopher", "Madison", "Wisconsin", "USA", "University of Wisconsin",
     "1210 West Dayton Street", "Madison, WI 53706", "(608) 555-0108", "Runs the Unix conference", 50,
     "ABCDEFH", Hot, 1, {30, 4, 70}, {6, 9, 93}, {2, 11, 124}, 1876, Never},
    {"Monique Dubois", "Mo", "croissant", "Winnipeg", "Manitoba", "Canada", "", "201 Portage Avenue",
     "Winnipeg, MB R3B 3K6", "(204) 555-0140", "", 20, "ABC", Ansi, 2, {14, 2, 83}, {10, 1, 103},
     {22, 7, 110}, 77, Never},
    {"Carl Jensen", "CJ", "snowmobile", "Bemidji", "Minnesota", "USA", "Jensen Outdoor",
     "510 Beltrami Avenue", "Bemidji, MN 56601", "(218) 555-0177", "", 20, "ABC", Ansi, 1,
     {22, 1, 61}, {7, 12, 95}, {15, 3, 97}, 64, Never},
    {"Bj\x94rn \x8Fkesson", "Bjorn", "midsommar", "G\x94teborg", "V\x84stra G\x94taland", "Sweden", "",
     "Kungsportsavenyen 18", "411 36 G\x94teborg", "+46 31 5550165", "Uses an Avatar terminal", 20, "ABC",
     Avatar, 1, {6, 6, 74}, {28, 8, 97}, {5, 5, 104}, 122, Never},
    {"Patricia Gomez", "Patty", "salsa", "Austin", "Texas", "USA", "Gomez Family Bakery",
     "1600 East 6th Street", "Austin, TX 78702", "(512) 555-0183", "", 50, "ABCDE", Ansi, 2,
     {19, 3, 66}, {21, 4, 94}, {30, 12, 99}, 402, Never},
    {"Nigel Pembroke", "Pembers", "cricket", "Leeds", "West Yorkshire", "United Kingdom", "", "9 Park Row",
     "Leeds LS1 5HD", "+44 113 4960187", "", 20, "ABC", Ansi, 1, {2, 10, 59}, {11, 11, 100},
     {20, 3, 101}, 27, Never},
    {"Rachel Stein", "Rae", "menorah", "St. Louis Park", "Minnesota", "USA", "Stein & Associates CPA",
     "5353 Wayzata Boulevard", "St. Louis Park, MN 55416", "(952) 555-0131", "Offline reader user", 50,
     "ABCDEO", Ansi, 2, {28, 5, 78}, {9, 2, 99}, {18, 11, 124}, 590, Never},
    {"Tom Eriksen", "Tommy", "walleye", "International Falls", "Minnesota", "USA", "",
     "1205 3rd Street", "Intl. Falls, MN 56649", "(218) 555-0150", "Reads mail with a plain terminal",
     20, "ABC", Plain | UfHotkeys, 1, {15, 12, 48}, {19, 5, 96}, {10, 8, 98}, 95, Never},
    {"Yuki Tanaka", "Yuki", "sakura", "Osaka", "Osaka", "Japan", "Tanaka Trading Co.", "2-1-8 Umeda",
     "Kita-ku, Osaka 530-0001", "+81 6 5550 1234", "", 20, "ABC", Ansi, 2, {7, 4, 85}, {3, 6, 108},
     {11, 9, 116}, 38, Never},
    {"Ray Thibodeaux", "Cajun", "gumbo", "Lafayette", "Louisiana", "USA", "", "410 Jefferson Street",
     "Lafayette, LA 70501", "(337) 555-0112", "", 50, "ABCDE", Hot, 1, {24, 8, 64}, {16, 7, 95},
     {29, 12, 98}, 344, Never},
    {"Ellen Fischer", "Elly", "edelweiss", "Vienna", "Vienna", "Austria", "", "Mariahilfer Stra\xE1" "e 45",
     "1060 Wien", "+43 1 5550178", "Plain terminal, no colours please", 20, "ABC", Plain, 2,
     {12, 3, 73}, {8, 10, 99}, {2, 4, 106}, 46, Never},
    {"Jack Sullivan", "Sully", "fenway", "Boston", "Massachusetts", "USA", "Sullivan Construction",
     "75 State Street", "Boston, MA 02109", "(617) 555-0196", "", 50, "ABCDE", Ansi, 1, {4, 7, 67},
     {1, 8, 96}, {23, 9, 120}, 512, Never},
    {"Heather Lund", "Heather", "loons", "Grand Marais", "Minnesota", "USA", "", "15 Wisconsin Street",
     "Grand Marais, MN 55604", "(218) 555-0185", "Trial member", 30, "ABC", Ansi, 2, {20, 9, 90},
     {30, 10, 124}, {20, 11, 124}, 6, {29, 11, 124}},
    {"Mike Dawson", "Mad Max", "interceptor", "Perth", "Western Australia", "Australia", "",
     "140 St Georges Terrace", "Perth WA 6000", "+61 8 5550 1199", "", 20, "ABC", Hot, 1,
     {31, 1, 76}, {14, 2, 104}, {7, 7, 109}, 58, Never},
    {"George Abernathy", "Doc", "stethoscope", "Hibbing", "Minnesota", "USA", "Range Family Clinic",
     "750 East 34th Street", "Hibbing, MN 55746", "(218) 555-0161", "Retired, reads the news groups",
     50, "ABCDEN", Ansi, 1, {3, 11, 41}, {25, 9, 93}, {16, 11, 124}, 2281, Never},
    {"Samuel Okafor", "Sam", "kilimanjaro", "Minneapolis", "Minnesota", "USA", "Okafor Consulting",
     "250 Marquette Avenue", "Minneapolis, MN 55401", "(612) 555-0174", "Runs the programming echo", 50,
     "ABCDEFGH", Hot, 1, {10, 10, 71}, {2, 3, 109}, {21, 11, 124}, 1044, Never},
};
// clang-format on

uint32_t FlagSet(const char* letters) {
  // The bits are joined with OR, so the order of the letters and repeats do not matter, and an
  // empty text gives 0. A null pointer is not allowed, which is why the tables write "" for no
  // flags.
  uint32_t set = 0;
  for (const char* p = letters; *p; ++p) set |= FlagBit(FlagNumber(*p));
  return set;
}

// Countries are compared exactly as the caller table spells them. One that is not listed falls
// through to the day-first format, so a new caller from elsewhere needs no change here.
uint8_t DateFormatFor(const char* country) {
  if (!std::strcmp(country, "USA") || !std::strcmp(country, "Canada")) return 0;    // MM/DD/YY
  if (!std::strcmp(country, "Sweden") || !std::strcmp(country, "Japan")) return 1;  // YY/MM/DD
  return 2;                                                                         // DD/MM/YY
}

// Countries without a line of their own get ENGLISH, including those whose language is another
// one.
const char* LanguageFor(const char* country) {
  if (!std::strcmp(country, "Germany") || !std::strcmp(country, "Austria")) return "GERMAN";
  if (!std::strcmp(country, "Netherlands")) return "DUTCH";
  return "ENGLISH";
}

// A date some months before d (after it for a negative count), never before
// first; the day is kept within every month's length.
RecordDate MonthsBefore(RecordDate d, int months, RecordDate first) {
  // Counts months from year 0 with January as 0, so that adding and subtracting carries over years
  // by itself. Two months before month 1 of year 100 is 1200 - 2 = 1198; 1198 % 12 + 1 gives month
  // 11 and 1198 / 12 gives year 99.
  int total = d.Year * 12 + (d.Month - 1) - months;
  int limit = first.Year * 12 + (first.Month - 1);
  // Equal months return first as well: with the day taken from d, the result could otherwise fall
  // some days before it. The check also keeps the total from going negative for long spans.
  if (total <= limit) return first;
  // The cap at 28 makes the day valid in February without a look at leap years. It applies for a
  // count of 0 too, so the 31st becomes the 28th of the same month.
  return RecordDate{static_cast<uint8_t>(d.Day > 28 ? 28 : d.Day), static_cast<uint8_t>(total % 12 + 1),
                    static_cast<uint8_t>(total / 12)};
}

// The number i is the caller's place in the table and the record's place in the file. The
// remainders of i below spread the values so that neighbouring callers differ while the file stays
// the same from run to run.
UserRecord MakeRecord(int i, const DemoUser& u) {
  // Starts from zeros, so fields that are not set below, and the rest of a text field behind a
  // short text, have a known content.
  UserRecord r{};
  r.RecordNo = i;
  SetFieldText(r.Name, u.name);
  SetFieldText(r.Alias, u.alias);
  SetFieldText(r.Password, u.password);
  r.Level = u.level;
  SetFieldText(r.Country, u.country);
  SetFieldText(r.State, u.state);
  SetFieldText(r.City, u.city);
  SetFieldText(r.Company, u.company);
  SetFieldText(r.Address1, u.street);
  SetFieldText(r.Address2, u.postal);
  SetFieldText(r.Comment, u.comment);
  r.BirthDate = u.birth;
  SetFieldText(r.VoicePhone, u.phone);
  // Callers 0, 3, 6 and so on have a data line, with the same number as their voice phone.
  if (i % 3 == 0) SetFieldText(r.DataPhone, u.phone);
  // A fax needs both a company and an even place in the table; the other callers keep an empty
  // field.
  if (*u.company && i % 2 == 0) SetFieldText(r.FaxPhone, u.phone);
  r.Sex = u.sex;
  r.DateFormat = DateFormatFor(u.country);
  // Picks a letter out of the literal: three of five callers get Z, those with remainder 3 get X
  // and those with remainder 4 get Y.
  r.DefaultProtocol = "ZZZXY"[i % 5];
  SetFieldText(r.Language, LanguageFor(u.country));
  // Remainder 3 of 7 wins over odd and even: caller 3 has 50 lines, caller 5 has 24 and caller 6
  // has 25.
  r.ScreenLength = i % 7 == 3 ? 50 : (i % 2 ? 24 : 25);
  r.TimeUsedToday = (i * 7) % 45;
  r.TimesCalled = u.calls;
  // Multiplied before it is divided, so that the whole-number division loses less. Caller 1 with
  // 2210 calls gets 2210 * 2 / 3 = 1473 downloads.
  r.NumDownloads = u.calls * (i % 4 + 1) / 3;
  // Derived from the count so that the two agree: a download is 180 to 579 KB. For caller 1 it is
  // 217 KB, which makes 1473 * 217 = 319641.
  r.KbDownloaded = r.NumDownloads * (180 + (i * 37) % 400);
  // The divisor runs from 6 to 10, which keeps uploads below downloads for an active caller: 2210
  // / 7 = 315 for caller 1.
  r.NumUploads = u.calls / (i % 5 + 6);
  r.KbUploaded = r.NumUploads * (90 + (i * 53) % 300);
  // Between a quarter and three quarters of the calls: 2210 * 2 / 4 = 1105 for caller 1.
  r.MsgsPosted = u.calls * (i % 3 + 1) / 4;
  r.LastDate = u.last;
  // The remainders keep each part within a valid time of day. Caller 1 comes out as 15, 13 and 29.
  r.LastTime = RecordTime{static_cast<uint8_t>((i * 7 + 8) % 24), static_cast<uint8_t>((i * 13) % 60),
                          static_cast<uint8_t>((i * 29) % 60)};
  // Lies 5 to 13 months before the last call, but not before the first one, so that a short-lived
  // account does not show a password change from before it existed.
  r.LastPwdChange = MonthsBefore(u.last, 5 + i % 9, u.first);
  r.LastNewFilesCheck = MonthsBefore(u.last, i % 2, u.first);
  r.AccessFlags = FlagSet(u.flags);
  r.UserFlags = u.userFlags;
  // The restricted level 5 gets 2, the levels from 60000 up get 0 and the callers in between get
  // 1.
  r.LogLevel = u.level == 5 ? 2 : (u.level >= 60000 ? 0 : 1);
  // The factor runs from 20 to 44 for each call, so the total grows with the number of calls.
  r.TotalTimeUsed = u.calls * (20 + i % 25);
  // Expiration fields are set as a group or left zero as a group.
  if (u.expires.Year) {
    r.ExpDate = u.expires;
    // From level 100 up the caller falls to 50 and loses F and G; below that he falls to 10 and
    // loses C. These are the values of the one-year and the 30-day template further down, so a
    // change there should be made here too.
    r.ExpLevel = u.level >= 100 ? 50 : 10;
    r.ExpFlagsOff = u.level >= 100 ? FlagSet("FG") : FlagSet("C");
  }
  r.FirstDate = u.first;
  r.KbToday = (i * 113) % 900;
  // Level 100 and up have 50 plus their place in the table; of the others, those with remainder 2
  // of 6 have 10 and the rest none.
  r.NetmailCredit = u.level >= 100 ? 50 + i : (i % 6 == 2 ? 10 : 0);
  r.PendingCredit = i % 9 == 2 ? 5 : 0;
  // The 1 in front keeps area numbers from being 0: file areas run from 1 to 12 and message areas
  // from 1 to 17.
  r.LastFileArea = static_cast<uint16_t>(1 + i % 12);
  r.LastMsgArea = static_cast<uint16_t>(1 + (i * 5) % 17);
  // The balances stay at 0 to 119 and 0 to 499, well inside a signed 16-bit field.
  r.TbTimeBalance = static_cast<int16_t>((i * 17) % 120);
  r.TbKbBalance = static_cast<int16_t>((i * 53) % 500);
  r.TbTimeWithdrawn = static_cast<int16_t>(i % 4 == 1 ? 15 : 0);
  r.TbKbWithdrawn = static_cast<int16_t>(i % 5 == 1 ? 100 : 0);
  r.TbTimeDeposited = static_cast<uint16_t>(i % 3 == 2 ? 20 : 0);
  r.TbKbDeposited = static_cast<uint16_t>(i % 7 == 2 ? 250 : 0);
  // Loan and payback date are set together, so that no record has a due date without a loan.
  if (i % 8 == 4) {  // a few have borrowed from the bank
    r.TbTimeLoaned = 30;
    r.TbKbLoaned = 200;
    r.TbTimePayback = MonthsBefore(u.last, -1, u.first);  // due next month
    // Two months after the last call, one month later than the time loan. For a last call in month
    // 11 of year 124, the time is due in month 12 and the KB in month 1 of year 125.
    r.TbKbPayback = MonthsBefore(u.last, -2, u.first);
  }
  // A date of last use belongs only to an account with a balance. Caller 0 has 0 in both, so his
  // date stays zero.
  if (r.TbTimeBalance || r.TbKbBalance) r.TbLastUsed = MonthsBefore(u.last, i % 3, u.first);
  r.CheckMail = static_cast<uint8_t>(i % 5 == 4 ? 2 : 1);
  r.CheckNewFiles = static_cast<uint8_t>(i % 3);
  r.HighMsgRead = u.calls * 11 + static_cast<uint32_t>(i);
  // Callers with remainder 3 of 4 keep zeros in the three offline reader fields.
  if (i % 4 != 3) {  // callers who use an offline reader
    r.QwkMaxMsgsPerArea = static_cast<uint16_t>(i % 2 ? 100 : 200);
    // Remainder 3 is excluded here, so the limit is 500, 1000 or 1500 and the archiver below is 1,
    // 2 or 3.
    r.QwkMaxMsgs = static_cast<uint16_t>(500 * (1 + i % 4));
    r.QwkArchiver = static_cast<uint8_t>(1 + i % 4);
  }
  // The comparison gives 0 or 1: callers 5, 11, 17 and so on have the flag set.
  r.RipFont = static_cast<uint8_t>(i % 6 == 5);
  return r;
}

// Records follow one another without a header, so a caller's row in the table decides his record
// number: the first row is number 0, shown as 1 on the command line.
std::string UserBase() {
  std::string bytes;
  int i = 0;
  for (const DemoUser& u : Users) bytes += Bytes(MakeRecord(i++, u));
  return bytes;
}

// ---- Validation templates: 286-byte records ----

struct DemoTemplate {
  const char* name;
  const char* comment;
  // The name without directory or extension. It has to match one of the MSGS files in DemoFiles:
  // MEMBER belongs to MSGS/MEMBER.VMG. Empty means that the template has no message.
  const char* messageFile;
  // The rows set both days and expLevel or leave both at 0: the trial runs 30 days and then falls
  // to level 10.
  uint16_t level, days, expLevel;
  // Signed, since a template may also take away: the restricted one has -30 and -100.
  int16_t time, kb, netmail;
  uint16_t logLevel;     // 4 leaves the log level
  uint8_t userFlags[5];  // Hidden, NoTopStatistics, AttentionMusic, NoKill, IgnoreDownloadHours
  // Letters for FlagSet, "" where there are none. As in the other columns, the order of the four
  // must match the rows.
  const char *flagsOn, *flagsOff, *expFlagsOn, *expFlagsOff;
};

// A third value beside 0 and 1, for user flags on which the template has no say.
constexpr uint8_t Leave = 2;

// clang-format off
const DemoTemplate Templates[] = {
    {"New user, validated", "Validated new user", "NEWUSER", 20, 0, 0, 30, 100, 0, 1,
     {Leave, Leave, Leave, Leave, Leave}, "ABC", "", "", ""},
    {"Regular member", "Regular member", "MEMBER", 50, 0, 0, 60, 250, 10, 4,
     {Leave, Leave, Leave, Leave, Leave}, "ABCDE", "", "", ""},
    {"Trial membership (30 days)", "Trial member", "NEWUSER", 30, 30, 10, 0, 0, 0, 4,
     {Leave, Leave, Leave, Leave, Leave}, "ABC", "", "", "C"},
    {"Supporter (one year)", "Supporter, thank you!", "MEMBER", 100, 365, 50, 120, 1000, 50, 4,
     {Leave, Leave, Leave, Leave, 1}, "ABCDEFG", "", "", "FG"},
    {"Co-sysop", "Co-sysop", "", 60000, 0, 0, 0, 0, 100, 0, {0, 1, Leave, 1, 1},
     "ABCDEFGHIJKLMNOPQRSTUVWXYZ", "", "", ""},
    {"Restricted access", "Restricted: see the sysop", "RESTRICT", 5, 0, 0, -30, -100, 0, 2,
     {0, Leave, 0, 0, 0}, "", "BCDEFGHIJKLMNOPQRSTUVWXYZ", "", ""},
};
// clang-format on

std::string TemplateFile() {
  // Templates are written in table order, and the validate command accepts a template by number,
  // so moving a row changes which number it has.
  std::string bytes;
  for (const DemoTemplate& t : Templates) {
    // A fresh zeroed record for each row, so that nothing of a longer text from the row before is
    // left behind a shorter one.
    TemplateRecord r{};
    SetFieldText(r.Name, t.name);
    SetFieldText(r.Comment, t.comment);
    SetFieldText(r.MsgFile, t.messageFile);
    r.Level = t.level;
    r.ExpDays = t.days;
    r.ExpLevel = t.expLevel;
    r.TimeBalance = t.time;
    r.KbBalance = t.kb;
    r.NetmailCredit = t.netmail;
    r.LogLevel = t.logLevel;
    // The five places of userFlags are handed out by index; this order must match the one noted at
    // the member.
    r.Hidden = t.userFlags[0];
    r.NoTopStatistics = t.userFlags[1];
    r.AttentionMusic = t.userFlags[2];
    r.NoKill = t.userFlags[3];
    r.IgnoreDownloadHours = t.userFlags[4];
    r.FlagsOn = FlagSet(t.flagsOn);
    r.FlagsOff = FlagSet(t.flagsOff);
    r.ExpFlagsOn = FlagSet(t.expFlagsOn);
    r.ExpFlagsOff = FlagSet(t.expFlagsOff);
    bytes += Bytes(r);
  }
  return bytes;
}

// ---- Flag descriptions: 32 entries of 40 bytes, A to Z then 1 to 6 ----

// clang-format off
const char* const FlagDescriptions[32] = {
    "General file areas",    "General message areas", "Upload areas",         "Doors and games",
    "Internet e-mail",       "FidoNet echomail",      "FidoNet netmail",      "Programming conference",
    "Amiga file area",       "Ham radio conference",  "Adult areas (18+)",    "Local chat",
    "Multinode chat",        "News groups",           "Offline reader (QWK)", "CD-ROM library",
    "Shareware authors",     "Beta testers",          "Sysop support",        "Time bank",
    "ANSI art gallery",      "Verified callers",      "Trusted uploaders",    "Extra download time",
    "File area moderators",  "Co-sysop areas",        "Node 1",               "Node 2",
    "Node 3",                "Node 4",                "Remote sysop",         "Sysop only",
};
// clang-format on

std::string FlagDescFile() {
  // The whole file is one structure, so it has its full size even if a description is empty.
  FlagDescriptionsFile f{};
  // The place in the table is the flag: entry 0 is A, entry 25 is Z and entry 26 is 1. The loop
  // runs to FlagDescriptionCount, so the table must have at least that many texts.
  for (size_t i = 0; i < FlagDescriptionCount; ++i) SetFieldText(f.Entry[i], FlagDescriptions[i]);
  return Bytes(f);
}

// ---- ONLINE.PRO: one 64-byte entry per node ----

constexpr int OnlineNodes = 4;
// An index into the caller table, counted from 0, so it means the sixth row. Inserting a row
// before it puts another caller on line.
constexpr int SecondCaller = 5;  // on line on node 2, beside the sysop on node 1

std::string OnlineFile() {
  // Zeroed first, so that nodes 3 and 4 stay without a name. The index is one below the node
  // number, and an entry is written for an idle node too, which keeps the positions right: 4 * 64
  // = 256 bytes.
  OnlineEntry nodes[OnlineNodes] = {};
  // Assumes that the first row of the caller table is the sysop.
  SetFieldText(nodes[0].Name, Users[0].name);
  SetFieldText(nodes[1].Name, Users[SecondCaller].name);
  std::string bytes;
  for (const OnlineEntry& e : nodes) bytes += Bytes(e);
  return bytes;
}

// ---- Validation message files: CP437 text, CR LF lines ----

std::string CrLf(const char* text) {
  // "A\nB\n" becomes "A\r\nB\r\n". The input must use bare line feeds, as one that already had a
  // carriage return would get a second.
  std::string out;
  for (const char* p = text; *p; ++p) {
    if (*p == '\n') out += '\r';
    out += *p;
  }
  return out;
}

// Sent with both templates that name NEWUSER, the validated new user and the trial, so the wording
// has to fit either. The \xC4 bytes are the horizontal line of CP437, and the space after them
// ends the escape.
const char* const NewUserText = "Hello,\n"
                                "\n"
                                "Welcome to The Harbour Light BBS! Your account has been validated: you\n"
                                "can now read and post in the message areas and download from the file\n"
                                "library.\n"
                                "\n"
                                "Please read the bulletins before you post, and keep the conversation\n"
                                "friendly. If you need help, leave a message to the sysop in area 1.\n"
                                "\n"
                                "Enjoy your stay,\n"
                                "Martin\n"
                                "\xC4\xC4 The Harbour Light BBS \xC4\xC4 Duluth, Minnesota \xC4\xC4\n";

// Shared by the regular member and supporter templates. Both give a positive time and KB balance
// (60 and 250, 120 and 1000), which is the deposit the text speaks of.
const char* const MemberText = "Hello,\n"
                               "\n"
                               "Thank you for your support of The Harbour Light BBS. Your account has\n"
                               "been upgraded: you have more time each day, the FidoNet echomail and\n"
                               "netmail areas, and a time bank deposit to start with.\n"
                               "\n"
                               "Members keep the phone lines running. Thanks again!\n"
                               "\n"
                               "Martin\n"
                               "\xC4\xC4 The Harbour Light BBS \xC4\xC4 Duluth, Minnesota \xC4\xC4\n";

// Belongs to the restricted template, which sets level 5 and switches off the flags B to Z.
const char* const RestrictText = "Hello,\n"
                                 "\n"
                                 "Your access to The Harbour Light BBS has been restricted after several\n"
                                 "complaints about your messages. You can still read the general areas.\n"
                                 "\n"
                                 "If you think this is a mistake, please leave a comment to the sysop.\n"
                                 "\n"
                                 "Martin\n";

}  // namespace

// Names are relative to the target directory, with MSGS as the one subdirectory; a file in another
// one would need MakeDemo to create that too. The contents are built anew on each call.
std::vector<DemoFile> DemoFiles() {
  return {
      {"USERBASE.DAT", UserBase()},
      {"TEMPLATE.PB", TemplateFile()},
      {"FLAGDESC.PB", FlagDescFile()},
      {"ONLINE.PRO", OnlineFile()},
      {"MSGS/NEWUSER.VMG", CrLf(NewUserText)},
      {"MSGS/MEMBER.VMG", CrLf(MemberText)},
      {"MSGS/RESTRICT.VMG", CrLf(RestrictText)},
  };
}

bool MakeDemo(const std::string& dir, std::string& error) {
  // Has to come first: back() below is not defined for an empty string.
  if (dir.empty()) {
    error = "--make-demo needs a directory";
    return false;
  }
  std::string base = dir.back() == '/' ? dir : dir + "/";
  // Built in full before the disk is touched, so that the checks and the writing go over the same
  // list.
  std::vector<DemoFile> files = DemoFiles();
  // Refuse before writing anything, so that a refused run leaves no trace.
  std::string existing = ResolveCase(base, "USERBASE.DAT");
  // The user base has a check and a message of its own and is looked up through ResolveCase, while
  // the loop below tests the names exactly as they will be written.
  if (access(existing.c_str(), F_OK) == 0) {
    error = dir + " already holds a user base (" + existing + "); the demo is never written over one";
    return false;
  }
  for (const DemoFile& f : files) {
    std::string path = base + f.name;
    // F_OK asks only whether the name exists, so a file that cannot be read also stops the run.
    if (access(path.c_str(), F_OK) == 0) {
      error = path + " already exists; the demo never overwrites a file";
      return false;
    }
  }
  std::error_code ec;
  // Creates missing parents as well, so the target directory itself need not exist. Directories
  // that are already there are no error, and with an error_code a failure is reported instead of
  // thrown.
  std::filesystem::create_directories(base + "MSGS", ec);
  if (ec) {
    error = "cannot make " + base + "MSGS: " + ec.message();
    return false;
  }
  for (const DemoFile& f : files) {
    std::string path = base + f.name;
    // O_EXCL makes the creation fail if the name has appeared since the check above, so a file
    // made in between is not overwritten either. The mode is further reduced by the process's
    // umask.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
      error = "cannot create " + path + ": " + std::strerror(errno);
      return false;
    }
    if (!WriteAll(fd, f.bytes)) {
      // The message is made before close, which could replace errno with a value of its own.
      error = "cannot write " + path + ": " + std::strerror(errno);
      close(fd);
      return false;
    }
    // Some file systems report a failed write only at close, so its result counts as part of the
    // writing. A failure in this loop leaves the files written before it in place.
    if (close(fd) != 0) {
      error = "cannot write " + path + ": " + std::strerror(errno);
      return false;
    }
  }
  return true;
}
