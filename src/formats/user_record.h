// The BBS's user record: 1331 bytes, byte-packed, little-endian, exchanged with
// the host whole. Every offset is part of the wire format and is checked below.
#pragma once
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

// LoadField and StoreField copy bytes without swapping them. A big-endian machine would read a
// Level of 100, stored as 64 00 in hex, as 25600.
static_assert(std::endian::native == std::endian::little,
              "the user record is stored little-endian and read in place");

#pragma pack(push, 1)
// Made of single bytes only, so it needs no alignment: a reference to a date inside the packed
// UserRecord is valid, and the filter passes dates that way.
struct RecordDate {
  uint8_t Day;
  uint8_t Month;
  // 2024 is stored as 124, and the byte reaches its end at 2155.
  uint8_t Year;  // year minus 1900
};

struct RecordTime {
  uint8_t Hour;
  uint8_t Minute;
  uint8_t Second;
};

// Packing puts wide fields at odd addresses, such as ExpLevel at 0x367. Use a member by its name,
// or go through LoadField and StoreField, but do not take a plain uint16_t or uint32_t pointer to
// one. The table in apply.cpp finds fields by offset and size, so a field whose type changes here
// needs a fitting ChangeKind there.
struct UserRecord {
  int32_t RecordNo;
  // SetFieldText leaves room for 35 characters and the terminator. FieldText also reads a name
  // that fills all 36 bytes.
  char Name[36];
  char Alias[36];
  char Password[17];
  // Password ends at 0x05D; these three bytes bring Level to 0x060.
  uint8_t Reserved05D[3];
  uint16_t Level;
  char Country[26];
  char State[26];
  char City[26];
  char Company[51];
  char Address1[51];
  char Address2[51];
  char Address3[51];
  char Comment[81];
  char ForwardTo[36];
  RecordDate BirthDate;
  char VoicePhone[16];
  char DataPhone[16];
  char FaxPhone[16];
  uint8_t Sex;
  uint8_t DateFormat;
  char DefaultProtocol;
  char Language[9];
  uint8_t Reserved230[2];
  uint16_t ScreenLength;
  int32_t TimeUsedToday;
  uint32_t TimesCalled;
  uint32_t NumDownloads;
  uint32_t KbDownloaded;
  uint32_t NumUploads;
  uint32_t KbUploaded;
  uint32_t MsgsPosted;
  RecordDate LastDate;
  RecordTime LastTime;
  RecordDate LastPwdChange;
  RecordDate LastNewFilesCheck;
  uint32_t AccessFlags;
  // Counted from bit 0 upwards by the Uf constants, unlike FlagBit, which counts down from bit 31.
  uint32_t UserFlags;
  uint16_t LogLevel;
  // Covers 0x266 to 0x35F, 250 bytes, so TotalTimeUsed starts at 0x360.
  uint8_t Reserved266[250];
  uint32_t TotalTimeUsed;
  // An empty date means the user never expires, which is why a global change that adds days skips
  // such a user.
  RecordDate ExpDate;
  uint16_t ExpLevel;
  uint32_t ExpFlagsOn;
  uint32_t ExpFlagsOff;
  RecordDate FirstDate;
  uint32_t KbToday;
  uint32_t NetmailCredit;
  uint32_t PendingCredit;
  uint16_t LastFileArea;
  uint16_t LastMsgArea;
  // The two balances are signed and may be negative. A global addition stops at 32767.
  int16_t TbTimeBalance;
  int16_t TbKbBalance;
  int16_t TbTimeWithdrawn;
  int16_t TbKbWithdrawn;
  uint16_t TbTimeDeposited;
  uint16_t TbKbDeposited;
  // The loaned amounts are unsigned. A global change in its First mode subtracts from them and
  // stops at 0.
  uint16_t TbTimeLoaned;
  uint16_t TbKbLoaned;
  RecordDate TbLastUsed;
  uint8_t CheckMail;
  uint8_t CheckNewFiles;
  uint32_t HighMsgRead;
  uint16_t QwkMaxMsgsPerArea;
  uint16_t QwkMaxMsgs;
  uint8_t QwkArchiver;
  uint8_t RipFont;
  RecordDate TbTimePayback;
  RecordDate TbKbPayback;
  // Begins at byte 937 (0x3A9); its 394 bytes bring the record to 1331.
  uint8_t Reserved3A9[394];
};
#pragma pack(pop)

constexpr size_t UserRecordSize = 1331;
static_assert(sizeof(RecordDate) == 3 && sizeof(RecordTime) == 3);
static_assert(sizeof(UserRecord) == UserRecordSize);
static_assert(offsetof(UserRecord, Name) == 0x004);
static_assert(offsetof(UserRecord, Alias) == 0x028);
static_assert(offsetof(UserRecord, Password) == 0x04C);
static_assert(offsetof(UserRecord, Reserved05D) == 0x05D);
static_assert(offsetof(UserRecord, Level) == 0x060);
static_assert(offsetof(UserRecord, Country) == 0x062);
static_assert(offsetof(UserRecord, State) == 0x07C);
static_assert(offsetof(UserRecord, City) == 0x096);
static_assert(offsetof(UserRecord, Company) == 0x0B0);
static_assert(offsetof(UserRecord, Address1) == 0x0E3);
static_assert(offsetof(UserRecord, Address2) == 0x116);
static_assert(offsetof(UserRecord, Address3) == 0x149);
static_assert(offsetof(UserRecord, Comment) == 0x17C);
static_assert(offsetof(UserRecord, ForwardTo) == 0x1CD);
static_assert(offsetof(UserRecord, BirthDate) == 0x1F1);
static_assert(offsetof(UserRecord, VoicePhone) == 0x1F4);
static_assert(offsetof(UserRecord, DataPhone) == 0x204);
static_assert(offsetof(UserRecord, FaxPhone) == 0x214);
static_assert(offsetof(UserRecord, Sex) == 0x224);
static_assert(offsetof(UserRecord, DateFormat) == 0x225);
static_assert(offsetof(UserRecord, DefaultProtocol) == 0x226);
static_assert(offsetof(UserRecord, Language) == 0x227);
static_assert(offsetof(UserRecord, Reserved230) == 0x230);
static_assert(offsetof(UserRecord, ScreenLength) == 0x232);
static_assert(offsetof(UserRecord, TimeUsedToday) == 0x234);
static_assert(offsetof(UserRecord, TimesCalled) == 0x238);
static_assert(offsetof(UserRecord, NumDownloads) == 0x23C);
static_assert(offsetof(UserRecord, KbDownloaded) == 0x240);
static_assert(offsetof(UserRecord, NumUploads) == 0x244);
static_assert(offsetof(UserRecord, KbUploaded) == 0x248);
static_assert(offsetof(UserRecord, MsgsPosted) == 0x24C);
static_assert(offsetof(UserRecord, LastDate) == 0x250);
static_assert(offsetof(UserRecord, LastTime) == 0x253);
static_assert(offsetof(UserRecord, LastPwdChange) == 0x256);
static_assert(offsetof(UserRecord, LastNewFilesCheck) == 0x259);
static_assert(offsetof(UserRecord, AccessFlags) == 0x25C);
static_assert(offsetof(UserRecord, UserFlags) == 0x260);
static_assert(offsetof(UserRecord, LogLevel) == 0x264);
static_assert(offsetof(UserRecord, Reserved266) == 0x266);
static_assert(offsetof(UserRecord, TotalTimeUsed) == 0x360);
static_assert(offsetof(UserRecord, ExpDate) == 0x364);
static_assert(offsetof(UserRecord, ExpLevel) == 0x367);
static_assert(offsetof(UserRecord, ExpFlagsOn) == 0x369);
static_assert(offsetof(UserRecord, ExpFlagsOff) == 0x36D);
static_assert(offsetof(UserRecord, FirstDate) == 0x371);
static_assert(offsetof(UserRecord, KbToday) == 0x374);
static_assert(offsetof(UserRecord, NetmailCredit) == 0x378);
static_assert(offsetof(UserRecord, PendingCredit) == 0x37C);
static_assert(offsetof(UserRecord, LastFileArea) == 0x380);
static_assert(offsetof(UserRecord, LastMsgArea) == 0x382);
static_assert(offsetof(UserRecord, TbTimeBalance) == 0x384);
static_assert(offsetof(UserRecord, TbKbBalance) == 0x386);
static_assert(offsetof(UserRecord, TbTimeWithdrawn) == 0x388);
static_assert(offsetof(UserRecord, TbKbWithdrawn) == 0x38A);
static_assert(offsetof(UserRecord, TbTimeDeposited) == 0x38C);
static_assert(offsetof(UserRecord, TbKbDeposited) == 0x38E);
static_assert(offsetof(UserRecord, TbTimeLoaned) == 0x390);
static_assert(offsetof(UserRecord, TbKbLoaned) == 0x392);
static_assert(offsetof(UserRecord, TbLastUsed) == 0x394);
static_assert(offsetof(UserRecord, CheckMail) == 0x397);
static_assert(offsetof(UserRecord, CheckNewFiles) == 0x398);
static_assert(offsetof(UserRecord, HighMsgRead) == 0x399);
static_assert(offsetof(UserRecord, QwkMaxMsgsPerArea) == 0x39D);
static_assert(offsetof(UserRecord, QwkMaxMsgs) == 0x39F);
static_assert(offsetof(UserRecord, QwkArchiver) == 0x3A1);
static_assert(offsetof(UserRecord, RipFont) == 0x3A2);
static_assert(offsetof(UserRecord, TbTimePayback) == 0x3A3);
static_assert(offsetof(UserRecord, TbKbPayback) == 0x3A6);
static_assert(offsetof(UserRecord, Reserved3A9) == 0x3A9);

// UserFlags bits.
enum : uint32_t {
  // The position of each bit is also the number typed on the filter's user flag screen, which
  // builds its mask as 1 << number. UfNoRip, number 20, is the last; a new flag needs the limits
  // in UserFlagSettings raised and an entry in UserFlagNames.
  UfDeleted = 1u << 0,
  UfAnsi = 1u << 1,
  UfScreenPause = 1u << 2,
  UfClearScreen = 1u << 3,
  UfHotkeys = 1u << 4,
  UfNoIbmChars = 1u << 5,
  UfFullScreenEditor = 1u << 6,
  UfNoKill = 1u << 7,
  UfIgnoreDownloadHours = 1u << 8,
  UfAttentionMusic = 1u << 9,
  UfNoTopStatistics = 1u << 10,
  UfHidden = 1u << 11,
  UfQuiet = 1u << 12,
  UfAvatar = 1u << 13,
  UfAvatarPlus = 1u << 14,
  UfGuest = 1u << 15,
  UfPagePriority = 1u << 16,
  UfLocalOnly = 1u << 17,
  UfMultiLogon = 1u << 18,
  UfFreeChatTime = 1u << 19,
  UfNoRip = 1u << 20,
};
// A terminal counts as ANSI or Avatar capable with any of these bits.
constexpr uint32_t AnsiOrAvatarMask = 0x6002;

// The mask 0x6002 is UfAnsi (0x2), UfAvatar (0x2000) and UfAvatarPlus (0x4000) together; keep it
// in step if one of them moves.
inline bool HasAnsiOrAvatar(const UserRecord& r) { return (r.UserFlags & AnsiOrAvatarMask) != 0; }

// Flag n (1 = A .. 26 = Z, 27 = '1' .. 32 = '6') is bit 32 - n.
inline char FlagLetter(int n) { return n <= 26 ? char('A' + n - 1) : char('1' + n - 27); }
// Flag 1 gives 0x80000000, flag 26 gives 0x40 and flag 32 gives 1. n must be 1 to 32: with 0 the
// shift would be by 32, which is undefined, so drop a 0 from FlagNumber before calling this.
inline uint32_t FlagBit(int n) { return 1u << (32 - n); }
// 1..32 for a flag character, 0 for anything else.
inline int FlagNumber(char c) {
  // Only capitals count, so 'a' gives 0. 'C' gives 3.
  if (c >= 'A' && c <= 'Z') return c - 'A' + 1;
  // The digits follow the 26 letters: '1' gives 27 and '6' gives 32, the reverse of FlagLetter.
  if (c >= '1' && c <= '6') return c - '1' + 27;
  return 0;
}
// The 32-character form: the letter when set, '-' when clear.
std::string FlagText(uint32_t flags);

// A number inside a packed record, read and written by its bytes (the
// record's fields are not aligned).
template <typename T>
T LoadField(const void* bytes) {
  // Copying into a local avoids reading through a misaligned pointer, which is undefined. T must
  // be trivially copyable, and the caller has to name it, since it also sets how many bytes are
  // read.
  T v;
  std::memcpy(&v, bytes, sizeof v);
  return v;
}
// Name T in the call, as in StoreField<uint16_t>(p, n). Left to deduction, an int argument would
// write four bytes and run over the field after a 16-bit one.
template <typename T>
void StoreField(void* bytes, T v) {
  std::memcpy(bytes, &v, sizeof v);
}

// A text field read within its bytes, also when another program stored it
// without a terminator.
template <size_t N>
std::string FieldText(const char (&field)[N]) {
  // N comes from the array itself, so this takes a real field and not a pointer. A 36-byte name
  // without a terminator gives 36 characters.
  return std::string(field, strnlen(field, N));
}
// Stores a text into a field, cut to N - 1 characters, always terminated.
template <size_t N>
void SetFieldText(char (&field)[N], std::string_view text) {
  // A 40-character text put into a 36-byte field keeps 35 characters, with the terminator at index
  // 35. After a shorter text, the bytes behind the terminator keep their old contents.
  size_t n = text.size() < N - 1 ? text.size() : N - 1;
  std::memcpy(field, text.data(), n);
  field[n] = 0;
}

// Dates from 2000 on have year bytes of 100 and more; screens show two digits.
inline int ShownYear(uint8_t year) { return year % 100; }

// What the values of the coded fields mean, as every screen names them.
constexpr const char* SexNames[3] = {"Unknown", "Male", "Female"};
// The position is the stored value, so the order must not change. LogLevel is 16 bits wide, but
// only 0 to 3 have a name.
constexpr const char* LogLevelNames[4] = {"Friend", "Normal", "Suspicious", "Extensive"};
constexpr const char* DateFormatNames[3] = {"MM/DD/YY", "YY/MM/DD", "DD/MM/YY"};
// CheckMail and CheckNewFiles.
constexpr const char* LoginCheckNames[3] = {"No", "Yes", "Ask"};
