// stats: how many users of the filter stand in each level, called lately,
// expire soon or hold each access flag.
#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>

#include "cli/common.h"
#include "cli/output.h"
#include "host/services/services.h"
#include "record/dates.h"

namespace {

// One row of the output. value holds what sets rows of the same kind apart, such as the level or
// the number of days, and is empty where there is only one.
struct Count {
  std::string what, value;
  int users;
};

// The map keeps the levels in rising order and holds only those that some selected user has;
// Counts writes its rows straight from it.
struct Tally {
  int users = 0, deleted = 0, neverCalled = 0, expiring = 0;
  int called[3] = {0, 0, 0};
  std::map<uint16_t, int> levels;
  int flags[32] = {};
};

// The index here is also the index into Tally's called, so a further period means changing both
// sizes and the loops in Add and Counts.
constexpr int CalledDays[3] = {30, 90, 365};
constexpr int ExpiringDays = 30;

void Add(Tally& t, const UserRecord& r, int32_t today) {
  ++t.users;
  ++t.levels[uint16_t(r.Level)];  // a copy: the packed field is not aligned
  t.deleted += (r.UserFlags & UfDeleted) != 0;
  if (IsEmptyDate(r.LastDate)) ++t.neverCalled;
  // The periods contain one another: a last call 60 days ago counts for 90 and 365 but not for 30.
  // With today as day 1000, day 971 is within 30 days and day 970 is not.
  for (int k = 0; k < 3; ++k)
    t.called[k] += !IsEmptyDate(r.LastDate) && DayNumber(r.LastDate) > today - CalledDays[k];
  int32_t exp = DayNumber(r.ExpDate);
  // Both ends count: on day 1000 an expiry on days 1000 to 1030 is taken, and one already past is
  // not.
  t.expiring += !IsEmptyDate(r.ExpDate) && exp >= today && exp <= today + ExpiringDays;
  for (int flag = 1; flag <= 32; ++flag) t.flags[flag - 1] += (r.AccessFlags & FlagBit(flag)) != 0;
}

std::vector<Count> Counts(const Tally& t) {
  std::vector<Count> out{{"users", "", t.users}};
  for (const auto& [level, n] : t.levels) out.push_back({"level", std::to_string(level), n});
  out.push_back({"deleted", "", t.deleted});
  out.push_back({"never_called", "", t.neverCalled});
  for (int k = 0; k < 3; ++k) out.push_back({"called_within_days", std::to_string(CalledDays[k]), t.called[k]});
  out.push_back({"expiring_within_days", std::to_string(ExpiringDays), t.expiring});
  for (int flag = 1; flag <= 32; ++flag)
    out.push_back({"access_flag", std::string(1, FlagLetter(flag)), t.flags[flag - 1]});
  return out;
}

void Print(const std::vector<Count>& counts, OutputFormat format) {
  std::string out;
  if (format == OutputFormat::Table) out = "WHAT                  VALUE  USERS\n";
  if (format == OutputFormat::Csv) out = "what,value,users\r\n";
  for (const Count& c : counts) {
    char line[128];
    switch (format) {
      case OutputFormat::Table:
        std::snprintf(line, sizeof line, "%-20s  %5s  %5d\n", c.what.c_str(), c.value.c_str(), c.users);
        out += line;
        break;
      case OutputFormat::Csv: out += c.what + "," + c.value + "," + std::to_string(c.users) + "\r\n"; break;
      case OutputFormat::Jsonl:
        out += nlohmann::json({{"what", c.what}, {"value", c.value}, {"users", c.users}}).dump() + "\n";
        break;
    }
  }
  std::fputs(out.c_str(), stdout);
}

}  // namespace

int CliStats(const HostSettings& s, const CliArgs& args) {
  Arguments a;
  if (int st = CommandArguments("stats", args, {{"--format", true}}, true, a); st >= 0) return st;
  if (!a.words.empty()) return CliFail("stats: unexpected argument '" + a.words[0] + "'", ExitUsage);
  OutputFormat format;
  std::string error;
  if (!ParseOutputFormat(a.Value("--format"), format, error)) return CliFail(error, ExitUsage);
  OpenBase base(s);
  if (base.status) return base.status;
  if (int status = ResolveSelectedRecords()) return status;
  Tally t;
  // Taken once, so that a run past midnight measures each user against the same day.
  int32_t today = DayNumber(DaysFromToday(0));
  bool read = ForEachUser([&](const UserRecord& r, int32_t n) {
    if (Selected(r, n)) Add(t, r, today);
    return true;
  });
  // Half a tally would look like a whole one, so nothing is printed.
  if (!read) return CliFail("the user base could not be read whole", ExitFileError);
  Print(Counts(t), format);
  // The rows are printed even when nobody was selected; the exit status tells the difference.
  return t.users ? ExitNormal : ExitNoMatch;
}
