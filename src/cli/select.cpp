#include "cli/select.h"

#include <cstring>

#include "cli/access.h"
#include "cli/codec.h"
#include "global/global.h"
#include "host/services/services.h"
#include "record/find.h"
#include "record/guard.h"

namespace {

std::vector<std::string> recordWords;  // --record, as given
std::set<int32_t> recordNumbers;       // and as looked up
bool anyCriterion;

bool NamedChoice(const std::string& option, const std::string& text, const char* const* names, int count,
                 int& value, std::string& error) {
  for (int n = 0; n < count; ++n) {
    std::string lower = names[n];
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

bool DateOption(const Arguments& a, const char* option, bool& on, RecordDate& date, std::string& error) {
  if (!a.Has(option)) return true;
  on = true;
  if (!ParseIsoDate(a.Value(option), date, error) || a.Value(option).empty()) {
    error = std::string(option) + ": " + (a.Value(option).empty() ? "needs a date YYYY-MM-DD" : error);
    return false;
  }
  return true;
}

}  // namespace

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
    if (arg.size() < 3 || arg.rfind("--", 0) != 0) {
      out.words.push_back(arg);
      continue;
    }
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
    out.options[name].push_back(value);
  }
  return true;
}

const std::vector<OptionSpec>& FilterOptions() {
  static const std::vector<OptionSpec> specs = {
      {"--level-max", true},
      {"--level-min", true},
      {"--level", true},
      {"--level-between", true},
      {"--country", true},
      {"--state", true},
      {"--city", true},
      {"--sex", true},
      {"--language", true},
      {"--access-on", true},
      {"--access-off", true},
      {"--user-on", true},
      {"--user-off", true},
      {"--log-level", true},
      {"--exp-date", true},
      {"--exp-on-or-before", true},
      {"--exp-on-or-after", true},
      {"--last-call-before", true},
      {"--last-call-after", true},
      {"--first-call-before", true},
      {"--first-call-after", true},
      {"--deleted", false},
      {"--not-deleted", false},
      {"--text", true},
      {"--record", true},
  };
  return specs;
}

bool BuildFilter(const Arguments& a, std::string& error) {
  FilterCriteriaState& f = FilterCriteria;
  f = FilterCriteriaState{};
  f.SexMode = IgnoreChoice;
  f.LogLevelMode = IgnoreChoice;
  anyCriterion = false;
  for (const OptionSpec& s : FilterOptions())
    if (a.Has(s.name) && std::strcmp(s.name, "--record") != 0) anyCriterion = true;
  int levels = a.Has("--level-max") + a.Has("--level-min") + a.Has("--level") + a.Has("--level-between");
  if (levels > 1) {
    error = "give one of --level, --level-max, --level-min and --level-between";
    return false;
  }
  int64_t low = 0, high = 0;
  const char* levelOptions[] = {"--level-max", "--level-min", "--level"};
  const LevelModes levelModes[] = {LevelModes::AtMost, LevelModes::AtLeast, LevelModes::Equal};
  for (int i = 0; i < 3; ++i) {
    if (!a.Has(levelOptions[i])) continue;
    if (!ParseCount(levelOptions[i], a.Value(levelOptions[i]), 0, 65535, low, error)) return false;
    f.LevelMode = levelModes[i];
    f.LevelLow = uint16_t(low);
  }
  if (a.Has("--level-between")) {
    std::string v = a.Value("--level-between");
    size_t dash = v.find('-');
    if (dash == std::string::npos || !ParseCount("--level-between", v.substr(0, dash), 0, 65535, low, error) ||
        !ParseCount("--level-between", v.substr(dash + 1), 0, 65535, high, error)) {
      error = "--level-between takes LOW-HIGH, two levels from 0 to 65535, not '" + v + "'";
      return false;
    }
    f.LevelMode = LevelModes::Between;
    f.LevelLow = uint16_t(low);
    f.LevelHigh = uint16_t(high);
  }
  if (a.Has("--country") && !CriterionText("--country", a.Value("--country"), f.CountryText, error)) return false;
  if (a.Has("--state") && !CriterionText("--state", a.Value("--state"), f.StateText, error)) return false;
  if (a.Has("--city") && !CriterionText("--city", a.Value("--city"), f.CityText, error)) return false;
  if (a.Has("--language") && !CriterionText("--language", a.Value("--language"), f.LanguageText, error))
    return false;
  if (a.Has("--text") && !CriterionText("--text", a.Value("--text"), f.SearchText, error)) return false;
  if (a.Has("--sex") && !NamedChoice("--sex", a.Value("--sex"), SexNames, 3, f.SexMode, error)) return false;
  if (a.Has("--log-level") &&
      !NamedChoice("--log-level", a.Value("--log-level"), LogLevelNames, 4, f.LogLevelMode, error))
    return false;
  struct {
    const char* option;
    uint32_t* mask;
    bool user;
  } flags[] = {{"--access-on", &f.AccessOn, false},
               {"--access-off", &f.AccessOff, false},
               {"--user-on", &f.UserOn, true},
               {"--user-off", &f.UserOff, true}};
  for (auto& fl : flags) {
    if (!a.Has(fl.option)) continue;
    bool ok = fl.user ? ParseUserFlags(a.Value(fl.option), *fl.mask, error)
                      : ParseFlagLetters(a.Value(fl.option), *fl.mask, error);
    if (!ok) {
      error = std::string(fl.option) + ": " + error;
      return false;
    }
  }
  int exps = a.Has("--exp-date") + a.Has("--exp-on-or-before") + a.Has("--exp-on-or-after");
  if (exps > 1) {
    error = "give one of --exp-date, --exp-on-or-before and --exp-on-or-after";
    return false;
  }
  const char* expOptions[] = {"--exp-date", "--exp-on-or-before", "--exp-on-or-after"};
  const ExpDateModes expModes[] = {ExpDateModes::EqualTo, ExpDateModes::OnOrBefore, ExpDateModes::OnOrAfter};
  for (int i = 0; i < 3; ++i) {
    if (!a.Has(expOptions[i])) continue;
    // The empty date is a value here: users without an expiration date.
    if (!ParseIsoDate(a.Value(expOptions[i]), f.ExpDateRef, error)) {
      error = std::string(expOptions[i]) + ": " + error;
      return false;
    }
    f.ExpDateMode = expModes[i];
  }
  if (!DateOption(a, "--last-call-before", f.LastBeforeOn, f.LastBefore, error) ||
      !DateOption(a, "--last-call-after", f.LastAfterOn, f.LastAfter, error) ||
      !DateOption(a, "--first-call-before", f.FirstBeforeOn, f.FirstBefore, error) ||
      !DateOption(a, "--first-call-after", f.FirstAfterOn, f.FirstAfter, error))
    return false;
  if (a.Has("--deleted") && a.Has("--not-deleted")) {
    error = "--deleted and --not-deleted exclude each other";
    return false;
  }
  if (a.Has("--deleted")) f.DeletedMode = DeletedModes::Deleted;
  if (a.Has("--not-deleted")) f.DeletedMode = DeletedModes::NotDeleted;
  recordWords.clear();
  recordNumbers.clear();
  if (a.Has("--record")) recordWords = a.options.at("--record");
  return true;
}

bool FilterIsEmpty() { return !anyCriterion && recordWords.empty(); }

int ResolveSelectedRecords() {
  for (const std::string& w : recordWords) {
    int32_t n = 0;
    if (int status = ResolveRecord(w, n)) return status;
    recordNumbers.insert(n);
  }
  return 0;
}

bool Selected(const UserRecord& record, int32_t number) {
  if (!recordWords.empty() && !recordNumbers.count(number)) return false;
  return RecordMatchesFilter(record);
}

int ResolveRecord(const std::string& word, int32_t& number) {
  int32_t count = CliCount();
  if (!word.empty() && word.find_first_not_of("0123456789") == std::string::npos) {
    if (word.size() > 9 || std::stol(word) < 1 || std::stol(word) > count)
      return CliFail("record " + word + " is outside the user base (records 1 to " + std::to_string(count) + ")",
                     ExitUsage);
    number = int32_t(std::stol(word)) - 1;
    return 0;
  }
  std::string name, error;
  if (!ToCp437(word, name, error)) return CliFail("the name '" + word + "': " + error, ExitUsage);
  std::vector<std::pair<int32_t, std::string>> found;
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
