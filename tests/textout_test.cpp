// Texts written for other programs: CP437 as UTF-8 in runs, decimal numbers,
// and CSV fields and JSON strings read back by Python's csv and json modules.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "host/term/cp437.h"
#include "host/term/textout.h"

namespace {

// One character's UTF-8, written out plainly.
std::string Encode(char32_t c) {
  std::string s;
  // The branches stop at three bytes, enough for code points up to U+FFFF, and CP437 maps to none
  // above that. U+00E9 takes the middle one: 0xE9 >> 6 is 3, giving 0xC3, and the low six bits,
  // 0x29, give 0xA9.
  if (c < 0x80) {
    s.push_back(char(c));
  } else if (c < 0x800) {
    s.push_back(char(0xC0 | (c >> 6)));
    s.push_back(char(0x80 | (c & 0x3F)));
  } else {
    s.push_back(char(0xE0 | (c >> 12)));
    s.push_back(char(0x80 | ((c >> 6) & 0x3F)));
    s.push_back(char(0x80 | (c & 0x3F)));
  }
  return s;
}

// Converts each byte by itself through Encode, so the reference that Utf8 is compared with has no
// runs to get wrong.
std::string ByteByByte(const std::string& cp437) {
  std::string out;
  for (char c : cp437) out += Encode(Cp437ToUnicode(uint8_t(c)));
  return out;
}

std::string Utf8(const std::string& cp437) {
  std::string out;
  Cp437ToUtf8(cp437.data(), cp437.size(), out);
  return out;
}

std::string Hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (char c : bytes) {
    // The cast comes before the shift because char may be signed: 0x81 would then be negative and
    // index outside digits.
    out.push_back(digits[uint8_t(c) >> 4]);
    out.push_back(digits[uint8_t(c) & 15]);
  }
  // An empty field still needs a visible token in the expected lines: a row of two empty fields
  // reads "- -".
  return out.empty() ? "-" : out;
}

}  // namespace

TEST(TextOutTest, Cp437RunsAsEachByteAlone) {
  // Includes the NUL byte, which the conversion must carry through because it is given a length
  // and not a terminated string.
  std::string every;
  for (int b = 0; b < 256; ++b) every.push_back(char(b));
  const std::string texts[] = {every,  "",           "plain ASCII only",
                               "\x80", "a\x80\x81z", "M\x81ller \xE1 \xC9\xCD\xBB end"};
  for (const std::string& t : texts) EXPECT_EQ(Utf8(t), ByteByByte(t)) << Hex(t);
  std::string out = "kept ";
  Cp437ToUtf8("\x82", 1, out);  // appends
  EXPECT_EQ(out, "kept \u00E9");
}

TEST(TextOutTest, Decimal) {
  // INT64_MIN is the edge case: its magnitude is one more than INT64_MAX, so negating it in 64
  // bits would overflow.
  const int64_t values[] = {0, 7, -7, 65535, 4294967295LL, INT64_MIN, INT64_MAX};
  for (int64_t v : values) {
    std::string out = "x";
    AppendDecimal(out, v);
    EXPECT_EQ(out, "x" + std::to_string(v));
  }
}

TEST(TextOutTest, JsonEscapes) {
  // Control bytes without a short escape take four lowercase hex digits; 0x7F passes through
  // unescaped.
  struct Case {
    std::string text, json;
  } cases[] = {
      {"plain", "plain"},
      {"a\"b", "a\\\"b"},
      {"back\\slash", "back\\\\slash"},
      {"\r\n\t", "\\r\\n\\t"},
      {"\x01\x1f\b\f", "\\u0001\\u001f\\b\\f"},
      {"\x7f", "\x7f"},
      {"M\x81ller", "M\u00FCller"},
      {"", ""},
  };
  for (const Case& c : cases) {
    std::string out;
    AppendJsonText(out, c.text.data(), c.text.size());
    EXPECT_EQ(out, c.json) << Hex(c.text);
  }
}

// What Python's csv and json modules read is every field's UTF-8, exactly.
TEST(TextOutTest, CsvAndJsonReadBackByPython) {
  if (std::system("command -v python3 >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 is not installed";
  const std::vector<std::vector<std::string>> rows = {
      {"Frank Miller", "", "Toronto"},
      {"a,b", "say \"hi\"", "\"", "\"\""},
      {"line\r\nbreak", "lone\rCR", "lone\nLF", " spaced "},
      {"M\x81ller \x84 \xE1", "\xC9\xCD\xBB", "\x01\x1f\x7f", "back\\slash"},
      {"", ""},
  };
  std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("torvex-textout-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::string csv, jsonl, expected;
  for (const auto& row : rows) {
    jsonl += "{";
    for (size_t i = 0; i < row.size(); ++i) {
      if (i) csv += ",", jsonl += ",";
      AppendCsvText(csv, row[i].data(), row[i].size());
      // The column number serves as the key. AppendJsonText supplies just the escaped content, so
      // the quotes are added here, while the CSV field gets none from the test.
      jsonl += "\"" + std::to_string(i) + "\":\"";
      AppendJsonText(jsonl, row[i].data(), row[i].size());
      jsonl += "\"";
      expected += (i ? " " : "") + Hex(Utf8(row[i]));
    }
    csv += "\r\n";
    jsonl += "}\n";
    expected += "\n";
  }
  auto write = [](const std::filesystem::path& p, const std::string& bytes) {
    FILE* f = fopen(p.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
  };
  write(dir / "rows.csv", csv);
  write(dir / "rows.jsonl", jsonl);
  std::string script = (std::filesystem::path(__FILE__).parent_path() / "text_read.py").string();
  std::string command =
      "python3 '" + script + "' '" + (dir / "rows.csv").string() + "' '" + (dir / "rows.jsonl").string() + "'";
  FILE* p = popen(command.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  // The output is read to its end before pclose waits for the child; on a nonzero exit status it
  // is shown with the failure.
  EXPECT_EQ(pclose(p), 0) << out;
  std::filesystem::remove_all(dir);
  // The script has to print the CSV rows, a line "json", then the JSON rows, so both readers must
  // yield the same hex.
  EXPECT_EQ(out, expected + "json\n" + expected);
}
