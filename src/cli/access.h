// The commands' one way to the user base: every read goes through
// ForEachUser or CliReadUser, every write through the host's stores
// (read-modify-write under the records' locks, with the journal).
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "host/host.h"

struct HostSettings;

// Opens the system directory as the editor does. 0, or the exit status
// after one line on stderr.
int CliOpen(const HostSettings& settings);
void CliClose();
// Records in the user base now.
int32_t CliCount();
// The record as stored (its RecordNo as the file holds it).
bool CliReadUser(UserRecord& record, int32_t number);
// Calls visit with every record as stored, in order, until it returns false.
// False when a record could not be read.
bool ForEachUser(const std::function<bool(const UserRecord& record, int32_t number)>& visit);

// The host's stores; why says what went wrong when they fail.
int32_t CliUpdateUsers(int32_t first, int32_t count, HostRecordChange change, void* context, std::string& why);
bool CliAppendUser(UserRecord& record, std::string& why);
bool CliReadOnly();
void CliBeginEntry(const char* command);
void CliEndEntry();

// What the host told since the last call (its notices are kept, not shown):
// the first line of text, or empty.
std::string CliTakeNotice();

// One line on stderr, "torvex: " first; returns status.
int CliFail(const std::string& message, int status);
