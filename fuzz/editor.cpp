// The whole editor driven by random local keys: the main menu, the three
// record pages and their field editors, the record guard, search, jump and
// the user list, validation with its message, the flag descriptions and the
// global changes, over a fixture system directory rebuilt for every input.
// The first byte picks the record the editor opens with; every other byte is
// one key (the low bytes stand for the cursor and editing keys). After the
// run:
// - USERBASE.DAT is whole records, none lost, and NumUsers counts them;
// - in every record no byte outside a field that some screen can edit has
//   changed: the reserved areas stand as they were, RecordNo is the one
//   stored or the record's own number; a created record is empty there;
// - FLAGDESC.PB is still its 32 entries, ONLINE.PRO, TEMPLATE.PB and the
//   message files are untouched, and nothing was written outside the
//   fixture's directory tree (the message text and base are inside it).
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <vector>

#include "editor/editor.h"
#include "editor/validate.h"
#include "formats/flag_descriptions.h"
#include "formats/online.h"
#include "formats/template.h"
#include "fuzz.h"
#include "global/global.h"
#include "host/host.h"
#include "host/services/services.h"
#include "host/store/journal.h"
#include "host/term/screen.h"
#include "records.h"
#include "script.h"

namespace {

std::string dir;

// The bytes that no key can change. The field editors of the three pages
// reach every other field of the record (global changes and validation a
// part of them); RecordNo is checked apart.
struct Range {
  size_t offset, size;
};
#define AREA(member) \
  { offsetof(UserRecord, member), sizeof(UserRecord::member) }
const Range Untouchable[] = {AREA(Reserved05D), AREA(Reserved230), AREA(Reserved266), AREA(Reserved3A9)};
#undef AREA

constexpr int FixtureUsers = 5;
constexpr int OnlineUser = 2;
constexpr int StaleNumberUser = 3;
constexpr int32_t StaleNumber = 9;

RecordDate Date(int day, int month, int year) { return {uint8_t(day), uint8_t(month), uint8_t(year - 1900)}; }

std::string Bytes(const void* p, size_t n) { return std::string(static_cast<const char*>(p), n); }

// Five users with varied fields: the sysop (the caller), an ordinary user
// with every field set (born on a leap day), one on line on another node, one stored by another program (a stale
// number, texts filling their fields without terminator, a login check the
// editor does not know, deleted) and one without name at the numbers' limits.
// The reserved areas carry a pattern, so that any write to them shows.
std::string FixtureUserBase() {
  std::string base;
  for (int n = 0; n < FixtureUsers; ++n) {
    UserRecord r = n == 1 ? testutil::EveryFieldRecord() : UserRecord{};
    r.RecordNo = n;
    for (const Range& a : Untouchable) std::memset(reinterpret_cast<char*>(&r) + a.offset, 0xA0 + n, a.size);
    r.UserFlags |= UfAnsi;
    switch (n) {
      case 0:
        SetFieldText(r.Name, "Sam Sysop");
        r.Level = 65535;
        r.AccessFlags = 0xFFFFFFFF;
        r.UserFlags |= UfScreenPause | UfHotkeys;
        break;
      case 1: r.BirthDate = Date(29, 2, 1996); break;
      case OnlineUser:
        SetFieldText(r.Name, "Olga Online");
        r.Level = 10;
        r.Sex = 2;
        break;
      case StaleNumberUser:
        r.RecordNo = StaleNumber;
        std::memset(r.Name, 'N', sizeof r.Name);
        std::memset(r.Comment, 'c', sizeof r.Comment);
        std::memset(r.Language, 'L', sizeof r.Language);
        r.CheckMail = 7;
        r.LogLevel = 9;
        r.Sex = 5;
        r.UserFlags |= UfDeleted;
        break;
      default:
        r.TimesCalled = 0xFFFFFFFF;
        r.TimeUsedToday = INT32_MIN;
        r.TbTimeBalance = INT16_MIN;
        r.TbKbBalance = INT16_MAX;
        r.TbTimeLoaned = 65535;
        r.NetmailCredit = 0xFFFFFFFF;
        r.ExpDate = Date(28, 2, 2155);
        r.QwkArchiver = 255;
        break;
    }
    base += Bytes(&r, sizeof r);
  }
  return base;
}

std::string FixtureOnline() {
  OnlineEntry entries[4]{};
  std::strcpy(entries[1].Name, "Olga Online");
  std::strcpy(entries[3].Name, "Someone Else");
  return Bytes(entries, sizeof entries);
}

std::string FixtureTemplates() {
  TemplateRecord t[3]{};
  std::strcpy(t[0].Name, "Regular user");
  std::strcpy(t[0].Comment, "Validated");
  std::strcpy(t[0].MsgFile, "WELCOME");
  t[0].Level = 20;
  t[0].ExpDays = 365;
  t[0].FlagsOn = FlagBit(2);
  t[0].LogLevel = 4;
  t[0].Hidden = 2;
  std::strcpy(t[1].Name, "Composed message");
  t[1].Level = 5;
  t[1].TimeBalance = -32768;
  t[1].NetmailCredit = -1;
  t[1].LogLevel = 3;
  t[1].NoKill = 1;
  std::strcpy(t[2].Name, "Missing message file");
  std::strcpy(t[2].MsgFile, "NOFILE");
  t[2].Level = 1;
  return Bytes(t, sizeof t);
}

std::string FixtureFlagDescriptions() {
  FlagDescriptionsFile f{};
  for (size_t i = 0; i < FlagDescriptionCount; ++i)
    snprintf(f.Entry[i], FlagDescriptionSize, "Flag %c description", FlagLetter(int(i + 1)));
  return Bytes(&f, sizeof f);
}

const std::string Welcome = "Welcome aboard.\r\nThe sysop\r\n";

struct Fixture {
  std::string userBase, online, templates, flags;
} fixture;

RecordDate FixedToday() { return Date(15, 6, 2024); }

// The cursor and editing keys, and the control keys the screens read.
uint16_t KeyOf(uint8_t b) {
  static const uint16_t Low[16] = {ScanUp,     ScanDown,   ScanLeft, ScanRight,  ScanHome,     ScanEnd,
                                   ScanDelete, ScanInsert, 8,        ScanPageUp, ScanPageDown, ScanF(1),
                                   6,          13,         27,       9};
  return b < 16 ? Low[b] : b;
}

void Rebuild() {
  std::error_code ec;
  for (const char* sub : {"MSGBASE", "TMP", "JOURNAL"}) std::filesystem::remove_all(dir + "/" + sub, ec);
  std::filesystem::create_directories(dir + "/TMP");
  std::filesystem::create_directories(dir + "/MSGS");
  fuzz::WriteFile(dir + "/USERBASE.DAT", fixture.userBase);
  fuzz::WriteFile(dir + "/ONLINE.PRO", fixture.online);
  fuzz::WriteFile(dir + "/TEMPLATE.PB", fixture.templates);
  fuzz::WriteFile(dir + "/FLAGDESC.PB", fixture.flags);
  fuzz::WriteFile(dir + "/MSGS/WELCOME.VMG", Welcome);
}

// Everything in the fixture's tree, as paths relative to it.
std::set<std::string> Tree() {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
    names.insert(std::filesystem::relative(e.path(), dir).string());
  return names;
}

bool AllowedName(const std::string& name) {
  static const std::set<std::string> Fixed = {"USERBASE.DAT", "ONLINE.PRO", "TEMPLATE.PB",
                                              "FLAGDESC.PB",  "MSGS",       "MSGS/WELCOME.VMG",
                                              "TMP",          "TMP/MSGTMP", "MSGBASE"};
  auto endsWith = [&](const char* tail) {
    size_t n = std::strlen(tail);
    return name.size() >= n && name.compare(name.size() - n, n, tail) == 0;
  };
  return Fixed.count(name) || name == "JOURNAL" ||
         (name.rfind("MSGBASE/AREA", 0) == 0 && name.size() > 17 && endsWith(".mbox")) ||
         (name.rfind("JOURNAL/", 0) == 0 && name.size() == 20 && endsWith(".JNL"));
}

// Every change is in the journal: for each record, the entries' old bytes
// are what was stored before them, and their new bytes (or a created
// record, whole) chain from the record as it was (for a created one: zeros
// but its number) to the record as it is stored now.
void CheckJournal(const std::string& now) {
  std::map<int32_t, std::string> last;
  auto initial = [&](int32_t n) {
    size_t at = size_t(n) * UserRecordSize;
    if (n < FixtureUsers) return fixture.userBase.substr(at, UserRecordSize);
    UserRecord created{};
    created.RecordNo = n;
    return std::string(reinterpret_cast<const char*>(&created), UserRecordSize);
  };
  for (uint32_t id : JournalIds(dir)) {
    JournalEntry entry;
    std::string error;
    FUZZ_CHECK(JournalLoad(dir, id, entry, error), "journal entry %u: %s", id, error.c_str());
    FUZZ_CHECK(!entry.cutShort && entry.damaged.empty(), "journal entry %u cut short or damaged", id);
    for (const JournalRecord& r : entry.records) {
      auto it = last.find(r.number);
      std::string record = it != last.end() ? it->second : initial(r.number);
      if (r.kind != JournalKind::Changed) {
        FUZZ_CHECK(r.kind == JournalKind::Added && it == last.end(), "entry %u (%s): record %d added twice", id,
                   entry.head.Command, r.number);
        last[r.number] = r.bytes;
        continue;
      }
      JournalForEachRun(r.bytes, [&](size_t offset, size_t length, const char* old, const char* fresh) {
        FUZZ_CHECK(record.compare(offset, length, old, length) == 0,
                   "entry %u (%s): record %d's old bytes differ from what was stored at 0x%03zx", id,
                   entry.head.Command, r.number, offset);
        record.replace(offset, length, fresh, length);
      });
      last[r.number] = record;
    }
  }
  size_t count = now.size() / UserRecordSize;
  for (size_t n = 0; n < count; ++n) {
    auto it = last.find(int32_t(n));
    std::string want = it != last.end() ? it->second : initial(int32_t(n));
    FUZZ_CHECK(now.compare(n * UserRecordSize, UserRecordSize, want) == 0,
               "record %zu changed without a journal entry", n);
  }
}

void CheckUserBase() {
  std::string now = fuzz::ReadFile(dir + "/USERBASE.DAT");
  FUZZ_CHECK(now.size() % UserRecordSize == 0, "USERBASE.DAT of %zu bytes: not whole records", now.size());
  FUZZ_CHECK(now.size() >= fixture.userBase.size(), "USERBASE.DAT shrank to %zu bytes", now.size());
  size_t count = now.size() / UserRecordSize;
  FUZZ_CHECK(count <= 32767, "%zu records", count);
  FUZZ_CHECK(NumUsers == count, "NumUsers %u, the file holds %zu", unsigned(NumUsers), count);
  for (size_t n = 0; n < count; ++n) {
    const char* rec = now.data() + n * UserRecordSize;
    bool created = n >= FixtureUsers;
    const char* was = created ? nullptr : fixture.userBase.data() + n * UserRecordSize;
    int32_t number = LoadField<int32_t>(rec + offsetof(UserRecord, RecordNo));
    int32_t stored = was ? LoadField<int32_t>(was + offsetof(UserRecord, RecordNo)) : int32_t(n);
    FUZZ_CHECK(number == int32_t(n) || number == stored, "record %zu carries number %d", n, number);
    for (const Range& a : Untouchable) {
      for (size_t i = a.offset; i < a.offset + a.size; ++i) {
        char expected = was ? was[i] : 0;
        FUZZ_CHECK(rec[i] == expected, "record %zu: reserved byte 0x%03zx is %02x, was %02x", n, i, uint8_t(rec[i]),
                   uint8_t(expected));
      }
    }
  }
}

void CheckOtherFiles() {
  FUZZ_CHECK(fuzz::ReadFile(dir + "/ONLINE.PRO") == fixture.online, "ONLINE.PRO changed");
  FUZZ_CHECK(fuzz::ReadFile(dir + "/TEMPLATE.PB") == fixture.templates, "TEMPLATE.PB changed");
  FUZZ_CHECK(fuzz::ReadFile(dir + "/MSGS/WELCOME.VMG") == Welcome, "the message file changed");
  FUZZ_CHECK(fuzz::ReadFile(dir + "/FLAGDESC.PB").size() == FlagDescriptionsFileSize, "FLAGDESC.PB of %zu bytes",
             fuzz::ReadFile(dir + "/FLAGDESC.PB").size());
  for (const std::string& name : Tree()) FUZZ_CHECK(AllowedName(name), "unexpected file %s", name.c_str());
  CheckJournal(fuzz::ReadFile(dir + "/USERBASE.DAT"));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  dir = fuzz::ScratchDir();
  fixture = {FixtureUserBase(), FixtureOnline(), FixtureTemplates(), FixtureFlagDescriptions()};
  ValidationToday = FixedToday;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  Rebuild();
  // A state of a freshly loaded system: nothing kept from the input before.
  ResetSystemState();
  GlobalChange = {};
  FilterCriteria = {};
  ListTop = 0;

  HostSettings settings;
  settings.systemDir = dir;
  settings.user = 0;
  settings.start = data[0] % FixtureUsers;
  settings.nodes = 4;
  settings.msgPath = dir + "/MSGS";
  settings.tmpPath = dir + "/TMP";
  settings.msgBase = dir + "/MSGBASE";
  std::string error;
  FUZZ_CHECK(Script::Start(settings, error), "%s", error.c_str());
  Script::DiscardOutput(true);
  for (size_t i = 1; i < size; ++i) Script::Key(KeyOf(data[i]));
  Script::Run([] { TorvexEntry(0, 0, 0); });
  // TORVEX_FUZZ_SHOW=1 shows where an input left the editor (for seeds).
  if (std::getenv("TORVEX_FUZZ_SHOW")) {
    std::fprintf(stderr, "%s", ScreenDump().c_str());
    for (const std::string& name : Tree()) std::fprintf(stderr, "  %s\n", name.c_str());
  }
  CheckUserBase();
  Script::Stop();
  CheckOtherFiles();
  return 0;
}
