#include "record/search_rule.h"

#include <cstring>

#include "host/host.h"
#include "record/fields.h"

namespace {

// A field read within its bytes (it may lack its terminator), without a
// heap copy: a scan runs this 13 times per record.
bool Found(const UserRecord& r, const TextField& f, const char* text) {
  char field[LongestTextField + 1];
  std::memcpy(field, FieldBytes(r, f), f.size);
  field[f.size] = 0;
  return HostFindText(field, text, SearchTextLimit) != -1;
}

}  // namespace

bool RecordHoldsText(const UserRecord& r, const char* text) {
  // Every field is tested, also after a match.
  int hits = 0;
  for (const TextField& f : SearchedFields) hits += Found(r, f, text);
  return hits > 0;
}
