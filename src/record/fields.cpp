/*
 * Describes the user record as constant tables of names, offsets and sizes, so that searches and
 * merging saves can loop over fields instead of naming each one. Macros take the offsets and sizes
 * from the struct itself, so a field that moves or grows is followed without editing numbers here.
 * Two static asserts stop the build when the longest text or the layout no longer fits.
 */
#include "record/fields.h"

#include <cstring>

// One argument fills the three members of TextField in their order: TEXT(Comment) gives the name
// "Comment", its offset in the record and its size of 81 bytes.
#define TEXT(member) #member, offsetof(UserRecord, member), sizeof(UserRecord::member)

// clang-format off
const TextField SearchedFields[13] = {
    {TEXT(Name)},     {TEXT(Alias)},    {TEXT(Country)},  {TEXT(State)},      {TEXT(City)},
    {TEXT(Company)},  {TEXT(Address1)}, {TEXT(Address2)}, {TEXT(Address3)},   {TEXT(Comment)},
    {TEXT(VoicePhone)}, {TEXT(DataPhone)}, {TEXT(FaxPhone)},
};
// clang-format on

#undef TEXT

// The search copies a field into a buffer of LongestTextField + 1 bytes, so a larger field would
// run past it. Comment alone is compared here; no other searched field may grow longer than it.
static_assert(sizeof(UserRecord::Comment) == LongestTextField);

// The position is the bit number: the last entry, index 20, names bit 20. Sorting or removing
// entries would give the bits wrong names, and a short list would still compile, with null names
// at its end.
const UserFlagName UserFlagNames[21] = {
    {"Deleted", "Deleted", "Deleted", "deleted"},
    {"ANSI", "ANSI", "ANSI", "ansi"},
    {"Screen Pause", "Screen Pause", "Screen Pause", "screen_pause"},
    {"Clear Screen", "Clear Screen", "Screen Clear", "clear_screen"},
    {"Hotkeys", "Hotkeys", "Hotkeys", "hotkeys"},
    {"No IBM Char.", "No IBM Characters", "No IBM Characters", "no_ibm_chars"},
    {"Full Screen Editor", "Full Screen Editor", "Full Screen Editor", "full_screen_editor"},
    {"No Kill", "No Kill", "No Kill", "no_kill"},
    {"Ignore D/Load Hours", "Ignore Download Hours", "Ignore Download Hours", "ignore_download_hours"},
    {"Attention Music", "Attention Music", "Attention Music", "attention_music"},
    {"No Top Statistics", "No Top Statistics", "No Top Statistics", "no_top_statistics"},
    {"Hidden", "Hidden", "Hidden", "hidden"},
    {"Quiet?", "Quiet??", "Quiet", "quiet"},
    {"Avatar", "Avatar", "Avatar", "avatar"},
    {"Avatar+", "Avatar +", "Avatar +", "avatar_plus"},
    {"Guest", "Guest", "Guest", "guest"},
    {"Page Priority", "Page Priority", "Page Priority", "page_priority"},
    {"Local Only", "Local Login Only", "Local Login Only", "local_only"},
    {"Multi Logon", "Allow Multiple Login", "Allow Multiple Login", "multi_logon"},
    {"Free Time In Chat", "Freeze Timer In Chat", "Freeze Chat Timer", "freeze_chat_timer"},
    {"No RIP", "Disable RIP", "Disable RIP", "no_rip"},
};

// The kind steers a merging save: a Flags field is loaded as a 32-bit number and merged bit by
// bit, so it must be 4 bytes, while the others are copied whole.
#define F(name, member, kind) \
  { name, offsetof(UserRecord, member), sizeof(UserRecord::member), FieldKind::kind }

// clang-format off
constexpr RecordField RecordFields[] = {
    F("record_no", RecordNo, Signed),
    F("name", Name, Text),
    F("alias", Alias, Text),
    F("password", Password, Text),
    F("reserved_05d", Reserved05D, Bytes),
    F("level", Level, Unsigned),
    F("country", Country, Text),
    F("state", State, Text),
    F("city", City, Text),
    F("company", Company, Text),
    F("address1", Address1, Text),
    F("address2", Address2, Text),
    F("address3", Address3, Text),
    F("comment", Comment, Text),
    F("forward_to", ForwardTo, Text),
    F("birth_date", BirthDate, Date),
    F("voice_phone", VoicePhone, Text),
    F("data_phone", DataPhone, Text),
    F("fax_phone", FaxPhone, Text),
    F("sex", Sex, Unsigned),
    F("date_format", DateFormat, Unsigned),
    F("default_protocol", DefaultProtocol, Text),
    F("language", Language, Text),
    F("reserved_230", Reserved230, Bytes),
    F("screen_length", ScreenLength, Unsigned),
    F("time_used_today", TimeUsedToday, Signed),
    F("times_called", TimesCalled, Unsigned),
    F("num_downloads", NumDownloads, Unsigned),
    F("kb_downloaded", KbDownloaded, Unsigned),
    F("num_uploads", NumUploads, Unsigned),
    F("kb_uploaded", KbUploaded, Unsigned),
    F("msgs_posted", MsgsPosted, Unsigned),
    F("last_date", LastDate, Date),
    F("last_time", LastTime, Time),
    F("last_pwd_change", LastPwdChange, Date),
    F("last_new_files_check", LastNewFilesCheck, Date),
    F("access_flags", AccessFlags, Flags),
    F("user_flags", UserFlags, Flags),
    F("log_level", LogLevel, Unsigned),
    F("reserved_266", Reserved266, Bytes),
    F("total_time_used", TotalTimeUsed, Unsigned),
    F("exp_date", ExpDate, Date),
    F("exp_level", ExpLevel, Unsigned),
    F("exp_flags_on", ExpFlagsOn, Flags),
    F("exp_flags_off", ExpFlagsOff, Flags),
    F("first_date", FirstDate, Date),
    F("kb_today", KbToday, Unsigned),
    F("netmail_credit", NetmailCredit, Unsigned),
    F("pending_credit", PendingCredit, Unsigned),
    F("last_file_area", LastFileArea, Unsigned),
    F("last_msg_area", LastMsgArea, Unsigned),
    F("tb_time_balance", TbTimeBalance, Signed),
    F("tb_kb_balance", TbKbBalance, Signed),
    F("tb_time_withdrawn", TbTimeWithdrawn, Signed),
    F("tb_kb_withdrawn", TbKbWithdrawn, Signed),
    F("tb_time_deposited", TbTimeDeposited, Unsigned),
    F("tb_kb_deposited", TbKbDeposited, Unsigned),
    F("tb_time_loaned", TbTimeLoaned, Unsigned),
    F("tb_kb_loaned", TbKbLoaned, Unsigned),
    F("tb_last_used", TbLastUsed, Date),
    F("check_mail", CheckMail, Unsigned),
    F("check_new_files", CheckNewFiles, Unsigned),
    F("high_msg_read", HighMsgRead, Unsigned),
    F("qwk_max_msgs_per_area", QwkMaxMsgsPerArea, Unsigned),
    F("qwk_max_msgs", QwkMaxMsgs, Unsigned),
    F("qwk_archiver", QwkArchiver, Unsigned),
    F("rip_font", RipFont, Unsigned),
    F("tb_time_payback", TbTimePayback, Date),
    F("tb_kb_payback", TbKbPayback, Date),
    F("reserved_3a9", Reserved3A9, Bytes),
};
// clang-format on

#undef F

// Counted here because the header declares the array without a bound, so other files cannot take
// its size.
const size_t RecordFieldCount = sizeof RecordFields / sizeof RecordFields[0];

// The table covers every byte, each once, in order.
static_assert([] {
  // Where the next field must start. After a field at offset 10 of 4 bytes it is 14: a next offset
  // of 16 would leave a gap, one of 12 would overlap, and both fail.
  size_t at = 0;
  for (const RecordField& f : RecordFields) {
    if (f.offset != at) return false;
    at += f.size;
  }
  // The loop sees gaps only in front of a listed field; this catches fields missing at the end of
  // the table.
  return at == UserRecordSize;
}());

// Compares exactly, so "City" does not find "city". The result points into the static table: it
// stays valid for the whole run and is not the caller's to free.
const RecordField* FindRecordField(const char* name) {
  for (const RecordField& f : RecordFields)
    if (std::strcmp(f.name, name) == 0) return &f;
  return nullptr;
}
