// What the commands share: parsing a command's arguments and opening the base.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "cli/access.h"
#include "cli/cli.h"
#include "cli/select.h"

struct HostSettings;

// Parses the arguments with the command's options (and --help). -1 to go
// on; otherwise the status to return (0 after --help printed the usage).
int CommandArguments(const char* command, const CliArgs& args, std::vector<OptionSpec> specs, bool filter,
                     Arguments& out);

// "1 record", "2 records": a count and its noun.
// A time (seconds since 1970) in local time, by a strftime format.
std::string LocalTimeText(int64_t time, const char* format);
std::string Counted(int count, const char* noun);

// The fields that differ, "city Duluth -> Superior, level 5 -> 10".
std::string ChangedFieldsText(const UserRecord& before, const UserRecord& after, int32_t number);

// The commands that store: they take --reason.
bool CommandStores(const char* command);
// The command line after --system DIR as a journal entry names it: the
// words quoted as a shell takes them, without --reason and its text.
std::string CommandLineText(const char* command, const CliArgs& args);
// --reason: stored as given (printed as every stored text is), at most
// ReasonMost bytes. False with why.
constexpr size_t ReasonMost = 1000;
bool ReasonOf(const Arguments& a, std::string& reason, std::string& error);

// Opens the base for the command; closes it when it goes out of scope.
struct OpenBase {
  int status;
  explicit OpenBase(const HostSettings& s);
  ~OpenBase();
};
