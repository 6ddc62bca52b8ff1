// Users' names compared as the BBS compares them: whole, either case, the
// accented letters of CP437 folded with their capitals.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "formats/user_record.h"

// The CP437 bytes in capitals ("José" and "JOSÉ" fold alike).
std::string FoldName(std::string_view cp437);
// The stored name of a record, folded.
std::string FoldedName(const UserRecord& record);

// Every record's place by its folded name (empty names left out).
using NameIndex = std::unordered_map<std::string, std::vector<int32_t>>;
NameIndex IndexNames();
