/*
 * Turns command-line words into a user filter and into record numbers. ParseArguments sorts the
 * words into options and plain words, BuildFilter runs the setters of FilterTable into the global
 * FilterCriteria, and Selected then tests one user at a time. BuildFilter only keeps the --record
 * words; ResolveSelectedRecords must turn them into numbers once the base is open and before
 * Selected is called, or no user would pass. The filter and the record lists are shared by the
 * whole process, so a new BuildFilter replaces the earlier filter.
 */
#include "cli/select.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>

#include "cli/access.h"
#include "cli/codec.h"
#include "global/global.h"
#include "host/services/services.h"
#include "record/dates.h"
#include "record/find.h"
#include "record/guard.h"

namespace {

std::vector<std::string> recordWords;  // --record, as given
// These count from 0, unlike the numbers typed. Being a set, it holds a record once even when it
// is named both by number and by name.
std::set<int32_t> recordNumbers;       // and as looked up
// Covers the options of FilterTable that have a setter; --record shows in recordWords instead, so
// FilterIsEmpty asks both.
bool anyCriterion;

// Takes a name in either case or its index, so a list of three names also accepts 0, 1 and 2. On
// failure value is left as it was and the error lists the names.
bool NamedChoice(const std::string& option, const std::string& text, const char* const* names, int count,
                 int& value, std::string& error) {
  for (int n = 0; n < count; ++n) {
    std::string lower = names[n];
    // tolower is undefined for a negative char, so a byte above 127 needs the cast.
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    std::string given = text;
    for (char& c : given) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (given == lower || given == std::to_string(n)) {
      value = n;
      return true;
    }
  }
  error = option + ": '" + text + "' is none of";
  for (int n = 0; n < count; ++n) error += std::string(n ? ", " : " ") + names[n];
  return false;
}

// The limit is applied after the conversion to CP437, so it counts the bytes to be stored, not the
// bytes typed. One byte of the field is kept for the closing zero: a field of 31 takes 30
// characters.
template <size_t N>
bool CriterionText(const std::string& option, const std::string& text, char (&to)[N], std::string& error) {
  std::string bytes;
  if (!ToCp437(text, bytes, error)) {
    error = option + ": " + error;
    return false;
  }
  if (bytes.empty() || bytes.size() > N - 1) {
    error = option + " takes a text of 1 to " + std::to_string(N - 1) + " characters";
    return false;
  }
  std::memcpy(to, bytes.data(), bytes.size());
  to[bytes.size()] = 0;
  return true;
}

// A date of the command line: ISO 8601, or days from today (365d before it,
// +30d after it).
bool CriterionDate(const std::string& option, const std::string& text, RecordDate& date, std::string& error) {
  bool ahead = !text.empty() && text[0] == '+';
  std::string days = text.substr(ahead ? 1 : 0);
  // A lone "d" has no number before it and goes on to the date parser. "365d" reaches
  // DaysFromToday as -365 and "+30d" as 30.
  if (days.size() > 1 && days.back() == 'd') {
    int64_t n = 0;
    if (!ParseCount(option, days.substr(0, days.size() - 1), 0, 65535, n, error)) return false;
    date = DaysFromToday(ahead ? n : -n);
    return true;
  }
  if (text.empty() || !ParseIsoDate(text, date, error)) {
    error = option + ": " + (text.empty() ? "'' is no date YYYY-MM-DD" : error) + " (or Nd, N days ago, or +Nd)";
    return false;
  }
  return true;
}

using Criteria = FilterCriteriaState;

// Each filter option sets its criterion from its value; options of one
// group exclude each other.
struct FilterOption {
  const char* name;
  bool value;
  // 0 means no group; options that share another number cannot be given together.
  int group;
  // Null for an option that BuildFilter handles outside its loop.
  bool (*set)(const std::string& option, const std::string& value, Criteria& f, std::string& error);
};

// The upper limit of 65535 is what lets the level be narrowed to 16 bits without loss.
bool SetLevel(LevelModes mode, const std::string& option, const std::string& v, Criteria& f, std::string& error) {
  int64_t low = 0;
  if (!ParseCount(option, v, 0, 65535, low, error)) return false;
  f.LevelMode = mode;
  f.LevelLow = uint16_t(low);
  return true;
}

// Splits at the first dash: "10-50" gives 10 and 50. "-5" leaves an empty low part and "10-20-30"
// a high part of "20-30", and ParseCount refuses both. Its message speaks of one number, so it is
// replaced by one that shows the whole form.
bool SetLevelBetween(const std::string& option, const std::string& v, Criteria& f, std::string& error) {
  size_t dash = v.find('-');
  int64_t low = 0, high = 0;
  if (dash == std::string::npos || !ParseCount(option, v.substr(0, dash), 0, 65535, low, error) ||
      !ParseCount(option, v.substr(dash + 1), 0, 65535, high, error)) {
    error = option + " takes LOW-HIGH, two levels from 0 to 65535, not '" + v + "'";
    return false;
  }
  f.LevelMode = LevelModes::Between;
  f.LevelLow = uint16_t(low);
  f.LevelHigh = uint16_t(high);
  return true;
}

bool SetExpDate(ExpDateModes mode, const std::string& option, const std::string& v, Criteria& f,
                std::string& error) {
  if (!CriterionDate(option, v, f.ExpDateRef, error)) return false;
  f.ExpDateMode = mode;
  return true;
}

// The pointers to members let one function serve all four call date options, each with its own
// switch and date.
bool SetCallDate(bool Criteria::*on, RecordDate Criteria::*date, const std::string& option, const std::string& v,
                 Criteria& f, std::string& error) {
  f.*on = true;
  return CriterionDate(option, v, f.*date, error);
}

// mask picks the criterion to fill and user picks the parser, so the two must agree: true goes
// with UserOn and UserOff, false with AccessOn and AccessOff.
bool SetFlags(uint32_t Criteria::*mask, bool user, const std::string& option, const std::string& v, Criteria& f,
              std::string& error) {
  bool ok = user ? ParseUserFlags(v, f.*mask, error) : ParseFlagLetters(v, f.*mask, error);
  if (!ok) error = option + ": " + error;
  return ok;
}

constexpr int Levels = 1, ExpDates = 2, Deleted = 3, LastCall = 4;

// clang-format off
const FilterOption FilterTable[] = {
    {"--level-max", true, Levels, [](auto& o, auto& v, auto& f, auto& e) { return SetLevel(LevelModes::AtMost, o, v, f, e); }},
    {"--level-min", true, Levels, [](auto& o, auto& v, auto& f, auto& e) { return SetLevel(LevelModes::AtLeast, o, v, f, e); }},
    {"--level", true, Levels, [](auto& o, auto& v, auto& f, auto& e) { return SetLevel(LevelModes::Equal, o, v, f, e); }},
    {"--level-between", true, Levels, SetLevelBetween},
    {"--country", true, 0, [](auto& o, auto& v, auto& f, auto& e) { return CriterionText(o, v, f.CountryText, e); }},
    {"--state", true, 0, [](auto& o, auto& v, auto& f, auto& e) { return CriterionText(o, v, f.StateText, e); }},
    {"--city", true, 0, [](auto& o, auto& v, auto& f, auto& e) { return CriterionText(o, v, f.CityText, e); }},
    {"--sex", true, 0, [](auto& o, auto& v, auto& f, auto& e) { return NamedChoice(o, v, SexNames, 3, f.SexMode, e); }},
    {"--language", true, 0, [](auto& o, auto& v, auto& f, auto& e) { return CriterionText(o, v, f.LanguageText, e); }},
    {"--access-on", true, 0, [](auto& o, auto& v, auto& f, auto& e) { return SetFlags(&Criteria::AccessOn, false, o, v, f, e); }},
    {"--access-off", true, 0, [](auto& o, auto& v, auto& f, auto& e) { return SetFlags(&Criteria::AccessOff, false, o, v, f, e); }},
    {"--user-on", true, 0, [](auto& o, auto& v, auto& f, auto& e) { return SetFlags(&Criteria::UserOn, true, o, v, f, e); }},
    {"--user-off", true, 0, [](auto& o, auto& v, auto& f, auto& e) { return SetFlags(&Criteria::UserOff, true, o, v, f, e); }},
    {"--log-level", true, 0, [](auto& o, auto& v, auto& f, auto& e) { return NamedChoice(o, v, LogLevelNames, 4, f.LogLevelMode, e); }},
    {"--exp-date", true, ExpDates, [](auto& o, auto& v, auto& f, auto& e) { return SetExpDate(ExpDateModes::EqualTo, o, v, f, e); }},
    {"--exp-on-or-before", true, ExpDates, [](auto& o, auto& v, auto& f, auto& e) { return SetExpDate(ExpDateModes::OnOrBefore, o, v, f, e); }},
    {"--exp-on-or-after", true, ExpDates, [](auto& o, auto& v, auto& f, auto& e) { return SetExpDate(ExpDateModes::OnOrAfter, o, v, f, e); }},
    {"--no-exp-date", false, ExpDates, [](auto&, auto&, auto& f, auto&) { return f.NoExpDate = true; }},
    {"--last-call-before", true, 0, [](auto& o, auto& v, auto& f, auto& e) { return SetCallDate(&Criteria::LastBeforeOn, &Criteria::LastBefore, o, v, f, e); }},
    {"--last-call-after", true, 0, [](auto& o, auto& v, auto& f, auto& e) { return SetCallDate(&Criteria::LastAfterOn, &Criteria::LastAfter, o, v, f, e); }},
    {"--never-called", false, LastCall, [](auto&, auto&, auto& f, auto&) { return f.NeverCalled = true; }},
    {"--first-call-before", true, 0, [](auto& o, auto& v, auto& f, auto& e) { return SetCallDate(&Criteria::FirstBeforeOn, &Criteria::FirstBefore, o, v, f, e); }},
    {"--first-call-after", true, 0, [](auto& o, auto& v, auto& f, auto& e) { return SetCallDate(&Criteria::FirstAfterOn, &Criteria::FirstAfter, o, v, f, e); }},
    {"--deleted", false, Deleted, [](auto&, auto&, auto& f, auto&) { f.DeletedMode = DeletedModes::Deleted; return true; }},
    {"--not-deleted", false, Deleted, [](auto&, auto&, auto& f, auto&) { f.DeletedMode = DeletedModes::NotDeleted; return true; }},
    {"--text", true, 0, [](auto& o, auto& v, auto& f, auto& e) { return CriterionText(o, v, f.SearchText, e); }},
    {"--record", true, 0, nullptr},  // looked up once the base is open
};
// clang-format on

// Two options of one group, or one of the call dates with --never-called.
bool Exclusive(const Arguments& a, std::string& error) {
  for (const FilterOption& x : FilterTable)
    for (const FilterOption& y : FilterTable) {
      // Comparing addresses inside the one table takes each pair once and never an option with
      // itself.
      if (&x >= &y || !a.Has(x.name) || !a.Has(y.name)) continue;
      // --last-call-before and --last-call-after stay in group 0 so that together they can bound a
      // period. Their common start of 11 characters is what sets either of them against
      // --never-called; a new option whose name begins the same way would be excluded too.
      bool lastCall =
          (x.group == LastCall || y.group == LastCall) &&
          (std::strncmp(x.name, "--last-call", 11) == 0 || std::strncmp(y.name, "--last-call", 11) == 0);
      if ((x.group && x.group == y.group) || lastCall) {
        error = std::string(x.name) + " and " + y.name + " exclude each other";
        return false;
      }
    }
  return true;
}

}  // namespace

bool ParseDateOption(const std::string& option, const std::string& text, RecordDate& date, std::string& error) {
  return CriterionDate(option, text, date, error);
}

// Adds the days to the local calendar date, not to the clock time, so month ends, leap years and
// changes of summer time come out right: 30 January and 2 days is 1 February.
RecordDate DaysFromToday(int64_t days) {
  using namespace std::chrono;
  time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  sys_days day = sys_days(year_month_day(year(local.tm_year + 1900), month(unsigned(local.tm_mon + 1)),
                                         std::chrono::day(unsigned(local.tm_mday)))) +
                 std::chrono::days(days);
  year_month_day ymd(day);
  // The record keeps the year as one byte counted from 1900, so 2155 (255) is the last it can
  // hold. The largest offset the command line takes, 65535 days, is about 179 years and can pass
  // either end.
  int y = std::clamp(int(ymd.year()), 1900, 2155);
  return RecordDate{uint8_t(unsigned(ymd.day())), uint8_t(unsigned(ymd.month())), uint8_t(y - 1900)};
}

// The tests for length and digits come first, so std::stoll sees only 1 to 10 digits, which fit 64
// bits, and cannot throw. Signs and spaces fail the digit test. On failure value is left as it
// was.
bool ParseCount(const std::string& option, const std::string& text, int64_t low, int64_t high, int64_t& value,
                std::string& error) {
  if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos ||
      std::stoll(text) < low || std::stoll(text) > high) {
    error = option + " takes a number from " + std::to_string(low) + " to " + std::to_string(high) + ", not '" +
            text + "'";
    return false;
  }
  value = std::stoll(text);
  return true;
}

bool ParseArguments(const std::vector<std::string>& args, const std::vector<OptionSpec>& specs, Arguments& out,
                    std::string& error) {
  out = Arguments{};
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--") {
      out.words.insert(out.words.end(), args.begin() + static_cast<ptrdiff_t>(i) + 1, args.end());
      break;
    }
    // A word with a single dash, such as "-x", is a plain word and not an unknown option.
    if (arg.size() < 3 || arg.rfind("--", 0) != 0) {
      out.words.push_back(arg);
      continue;
    }
    // Without an equals sign eq is npos and substr gives the whole argument. Only the first sign
    // splits, so "--text=a=b" has the value "a=b".
    size_t eq = arg.find('=');
    std::string name = arg.substr(0, eq);
    const OptionSpec* spec = nullptr;
    for (const OptionSpec& s : specs)
      if (name == s.name) spec = &s;
    if (!spec) {
      error = "unknown option '" + name + "'";
      return false;
    }
    std::string value;
    // "--option=" gives an empty value, which the option's own check must judge. The separate form
    // takes the next argument even if it begins with dashes, and ++i steps past it so that it is
    // not read again as a word.
    if (spec->value) {
      if (eq != std::string::npos) value = arg.substr(eq + 1);
      else if (i + 1 < args.size()) value = args[++i];
      else {
        error = name + " needs a value";
        return false;
      }
    } else if (eq != std::string::npos) {
      error = name + " takes no value";
      return false;
    }
    // Each value of a repeated option is kept: --record uses the whole list, while Value gives the
    // last.
    out.options[name].push_back(value);
  }
  return true;
}

const std::vector<OptionSpec>& FilterOptions() {
  // Built on the first call from FilterTable, so an option added there is known to ParseArguments
  // without a second list.
  static const std::vector<OptionSpec> specs = [] {
    std::vector<OptionSpec> v;
    for (const FilterOption& o : FilterTable) v.push_back({o.name, o.value});
    return v;
  }();
  return specs;
}

bool BuildFilter(const Arguments& a, std::string& error) {
  Criteria& f = FilterCriteria;
  f = Criteria{};
  // 0 is a real choice, the first name of the list, so a cleared field would filter; IgnoreChoice
  // has to be set by hand.
  f.SexMode = IgnoreChoice;
  f.LogLevelMode = IgnoreChoice;
  f.EmptyDatesNeverMeet = true;
  anyCriterion = false;
  recordWords.clear();
  recordNumbers.clear();
  // This must come before the setters: two level options, for example, write the same LevelMode,
  // and the one later in the table would win without a word.
  if (!Exclusive(a, error)) return false;
  for (const FilterOption& o : FilterTable) {
    if (!a.Has(o.name) || !o.set) continue;
    anyCriterion = true;
    if (!o.set(o.name, a.Value(o.name), f, error)) return false;
  }
  if (a.Has("--record")) recordWords = a.options.at("--record");
  return true;
}

bool FilterIsEmpty() { return !anyCriterion && recordWords.empty(); }

// Stops at the first word that does not name one record and passes on the status from
// ResolveRecord.
int ResolveSelectedRecords() {
  for (const std::string& w : recordWords) {
    int32_t n = 0;
    if (int status = ResolveRecord(w, n)) return status;
    recordNumbers.insert(n);
  }
  return 0;
}

// The two conditions add up: a record named by --record must still meet the other criteria.
bool Selected(const UserRecord& record, int32_t number) {
  if (!recordWords.empty() && !recordNumbers.count(number)) return false;
  return RecordMatchesFilter(record);
}

int ResolveRecord(const std::string& word, int32_t& number) {
  int32_t count = CliCount();
  // A word of digits is always taken as a number, so a user whose name is all digits can be
  // reached only by record number.
  if (!word.empty() && word.find_first_not_of("0123456789") == std::string::npos) {
    // Nine digits at most keep std::stol in range even where long has 32 bits, and the cast to
    // int32_t exact.
    if (word.size() > 9 || std::stol(word) < 1 || std::stol(word) > count)
      return CliFail("record " + word + " is outside the user base (records 1 to " + std::to_string(count) + ")",
                     ExitUsage);
    number = int32_t(std::stol(word)) - 1;
    return 0;
  }
  std::string name, error;
  if (!ToCp437(word, name, error)) return CliFail("the name '" + word + "': " + error, ExitUsage);
  std::vector<std::pair<int32_t, std::string>> found;
  // The callback goes on after a match, because a second user of the same name makes the word
  // ambiguous. Records with an empty name are passed over, so an empty word finds nobody.
  ForEachUser([&](const UserRecord& r, int32_t n) {
    std::string stored = FieldText(r.Name);
    if (!stored.empty() && SameText(stored, name)) found.emplace_back(n, stored);
    return true;
  });
  if (found.empty()) return CliFail("no user is named '" + word + "'", ExitNoMatch);
  if (found.size() > 1) {
    std::string list;
    for (const auto& [n, stored] : found)
      list +=
          (list.empty() ? "" : ", ") + std::to_string(n + 1) + " (" + FromCp437(stored.data(), stored.size()) + ")";
    return CliFail("the name '" + word + "' is ambiguous: records " + list, ExitUsage);
  }
  number = found[0].first;
  return 0;
}
