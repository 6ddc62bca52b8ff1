// Records the tests, fuzzers and benches build on.
#pragma once
#include "formats/user_record.h"

namespace testutil {

// Record 0 with a distinct value in every field and marked bytes in the
// reserved stretches and after the texts' terminators, which an editor
// must carry along.
UserRecord EveryFieldRecord();

}  // namespace testutil
