// The commands' arguments: their options, the filter options shared by
// every command that takes several users, and records named by number or name.
#pragma once
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "formats/user_record.h"

struct OptionSpec {
  const char* name;  // "--format"
  bool value;        // takes a value
};
struct Arguments {
  std::map<std::string, std::vector<std::string>> options;
  std::vector<std::string> words;  // the rest, in order
  bool Has(const std::string& name) const { return options.count(name) != 0; }
  std::string Value(const std::string& name) const {
    auto it = options.find(name);
    return it == options.end() ? "" : it->second.back();
  }
};
// Both "--option value" and "--option=value"; "--" ends the options.
bool ParseArguments(const std::vector<std::string>& args, const std::vector<OptionSpec>& specs, Arguments& out,
                    std::string& error);

// The filter's options, to add to a command's own.
const std::vector<OptionSpec>& FilterOptions();
// Sets FilterCriteria from them (every criterion the editor's filter has,
// and the command line's own), and the records named by --record (looked
// up once the user base is open, by SelectedRecords). False with why.
bool BuildFilter(const Arguments& args, std::string& error);
// True when the filter names no criterion at all.
bool FilterIsEmpty();
// The user at that place meets the filter (and --record, when given).
bool Selected(const UserRecord& record, int32_t number);
// Looks up the --record names; 0 or the exit status after a line on stderr.
int ResolveSelectedRecords();

// A record named by its number from 1 or its exact name (either case). 0 with
// number set, or the exit status after one line on stderr: 1 for a number
// outside the base or an ambiguous name (its candidates listed), 2 for no
// such user.
int ResolveRecord(const std::string& word, int32_t& number);

// A date of the command line: ISO 8601, or days from today (365d before
// it, +30d after it). False with why.
bool ParseDateOption(const std::string& option, const std::string& text, RecordDate& date, std::string& error);

// Today moved by days (negative: before it), as a record date.
RecordDate DaysFromToday(int64_t days);

// A decimal number with limits; false with why.
bool ParseCount(const std::string& option, const std::string& text, int64_t low, int64_t high, int64_t& value,
                std::string& error);
