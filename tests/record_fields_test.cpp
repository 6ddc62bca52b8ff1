// The record's field table against the copy of it that the benches' Python
// scripts read (bench/userbase_layout.py): a field added to one and not the
// other would make the yardsticks read other bytes than the program.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include <unistd.h>

#include "harness.h"
#include "record/fields.h"

namespace {

const char* KindName(FieldKind kind) {
  switch (kind) {
    case FieldKind::Text: return "text";
    case FieldKind::Unsigned: return "unsigned";
    case FieldKind::Signed: return "signed";
    case FieldKind::Date: return "date";
    case FieldKind::Time: return "time";
    case FieldKind::Flags: return "flags";
    case FieldKind::Bytes: return "bytes";
  }
  return "?";
}

}  // namespace

TEST(RecordFieldsTest, TheBenchLayoutIsTheSameTable) {
  if (std::system("command -v python3 >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 is not installed";
  namespace fs = std::filesystem;
  fs::path bench = fs::path(__FILE__).parent_path().parent_path() / "bench";
  fs::path out = fs::temp_directory_path() / ("torvex-layout-" + std::to_string(getpid()));
  std::string command = "python3 -c 'import sys; sys.path.insert(0, sys.argv[1]); import userbase_layout as u\n"
                        "print(u.RECORD_SIZE)\n"
                        "for f in u.FIELDS: print(*f)' '" +
                        bench.string() + "' > '" + out.string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::string got = testutil::ReadFile(out.string());
  fs::remove(out);
  std::ostringstream want;
  want << UserRecordSize << "\n";
  for (size_t i = 0; i < RecordFieldCount; ++i) {
    const RecordField& f = RecordFields[i];
    want << f.name << " " << f.offset << " " << f.size << " " << KindName(f.kind) << "\n";
  }
  EXPECT_EQ(got, want.str());
}
