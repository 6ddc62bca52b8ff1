// The user base: USERBASE.DAT in the system directory, records of 1331
// bytes one after the other, shared with every node of the BBS.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <string>

#include "formats/user_record.h"

// SYSTEM/USERBASE.DAT, or the file of that name in another case.
std::string UserBasePath(const std::string& systemDir);

// Opens the user base for reading and writing and checks that it holds
// whole records. The number of records, or -1 with one line in error.
off_t UserBaseOpen(const std::string& systemDir, std::string& error);
void UserBaseClose();

// Record number as stored; false when the file does not hold it whole.
bool UserBaseRead(UserRecord& record, int32_t number);
// Stores the record at number under an exclusive lock on its bytes, so that
// nodes never interleave their writes of one record. A write that appends
// (number at the end of the file) and stops part way, on a full disk, is
// cut back so that the file stays a whole number of records. Empty on
// success, otherwise why the record could not be stored.
std::string UserBaseWrite(const UserRecord& record, int32_t number, bool appending);
