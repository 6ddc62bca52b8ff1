/*
 * Measures levels and flags against CallerLevel and CallerFlags, and lets everything pass while
 * CallerCapped is off. A user's edit is judged by what it adds, so higher rights already in the
 * record may stay or be reduced; a template is judged by its values alone.
 */
#include "record/cap.h"

#include "host/host.h"

namespace {

bool Raised(uint16_t before, uint16_t after) { return after > before && after > CallerLevel; }
bool Given(uint32_t before, uint32_t after) { return (after & ~before & ~CallerFlags) != 0; }

}  // namespace

bool AboveCaller(const UserRecord& user) { return CallerCapped && user.Level > CallerLevel; }

bool GivesAboveCaller(const UserRecord& before, const UserRecord& after) {
  if (!CallerCapped) return false;
  return Raised(before.Level, after.Level) || Raised(before.ExpLevel, after.ExpLevel) ||
         Given(before.AccessFlags, after.AccessFlags) || Given(before.ExpFlagsOn, after.ExpFlagsOn);
}

// With a CallerLevel of 50, a box holding 30 may go up to 50, and one holding 80 may keep its 80.
uint16_t HighestLevelToGive(uint16_t level) {
  if (!CallerCapped) return 65535;
  return level > CallerLevel ? level : CallerLevel;
}

uint32_t FlagsToGive(uint32_t set) { return CallerCapped ? CallerFlags | set : ~0u; }

bool TemplateAboveCaller(const TemplateRecord& t) {
  if (!CallerCapped) return false;
  return t.Level > CallerLevel || t.ExpLevel > CallerLevel || (t.FlagsOn & ~CallerFlags) ||
         (t.ExpFlagsOn & ~CallerFlags);
}
