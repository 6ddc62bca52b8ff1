// What a caller under the cap (--caller-cap, the host's CallerLevel and
// CallerFlags) may change. Without the cap every answer lets all pass.
#pragma once
#include <cstdint>

#include "formats/template.h"
#include "formats/user_record.h"

// The user's level is above the caller's: his record is only shown.
bool AboveCaller(const UserRecord& user);
// The change from before to after gives what the caller has not: a level
// or expiration level raised above his own, or an access flag or
// expiration flag-on switched on that he does not hold.
bool GivesAboveCaller(const UserRecord& before, const UserRecord& after);
// The highest level a level box may hold that now holds level: the
// caller's own, or the level as it stands when that is higher.
uint16_t HighestLevelToGive(uint16_t level);
// The flags a flag panel on the set may switch on: the caller's own and
// those set already.
uint32_t FlagsToGive(uint32_t set);
// The template gives a level, an expiration level, an access flag or an
// expiration flag-on above the caller's own.
bool TemplateAboveCaller(const TemplateRecord& t);
