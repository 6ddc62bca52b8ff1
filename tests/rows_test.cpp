// Export rows are written straight from the record's bytes: these hold them,
// byte for byte, to the rules of CSV and JSON on what callers can store
// (every byte, quotes, formula leads, empty and unterminated texts) and on
// values another program may have left (dates, times, names out of range).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/output.h"
#include "host/term/cp437.h"

namespace {

const Column* Col(const char* name) { return FindColumn(name); }

void SetText(UserRecord& r, const char* field, const std::string& bytes) {
  const RecordField& f = *Col(field)->field;
  char* p = reinterpret_cast<char*>(&r) + f.offset;
  std::memset(p, 0, f.size);
  std::memcpy(p, bytes.data(), std::min(bytes.size(), f.size));
}

template <typename T>
void SetValue(UserRecord& r, const char* field, T value) {
  std::memcpy(reinterpret_cast<char*>(&r) + Col(field)->field->offset, &value, sizeof value);
}

// One row of the columns, as export writes it (without the CSV header).
std::string Row(OutputFormat format, const UserRecord& r, std::vector<const Column*> columns, bool raw = false,
                bool terminal = false) {
  RowWriter w;
  w.format = format;
  w.columns = std::move(columns);
  w.raw = raw;
  BeginRows(w);
  w.out.clear();
  w.terminal = terminal;
  WriteRow(w, r, 41);
  return w.out;
}

std::string Utf8(const std::string& cp437) {
  std::string out;
  Cp437ToUtf8(cp437.data(), cp437.size(), out);
  return out;
}

// JSON's escapes, and \u007f: no control character stands raw in a line.
std::string JsonEscaped(unsigned char b) {
  switch (b) {
    case '"': return "\\\"";
    case '\\': return "\\\\";
    case '\b': return "\\b";
    case '\f': return "\\f";
    case '\n': return "\\n";
    case '\r': return "\\r";
    case '\t': return "\\t";
  }
  if (b < 0x20 || b == 0x7F) {
    char escape[8];
    std::snprintf(escape, sizeof escape, "\\u%04x", b);
    return escape;
  }
  return Utf8(std::string(1, char(b)));
}

// RFC 4180: quoted where a comma, a quote or a control byte stands, quotes doubled.
std::string CsvCell(const std::string& text) {
  bool quoted = false;
  std::string inner;
  for (char c : text) {
    quoted |= c == ',' || c == '"' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
    if (c == '"') inner += '"';
    inner += c;
  }
  return quoted ? '"' + inner + '"' : inner;
}

}  // namespace

TEST(RowsTest, EveryByteOfATextIsWrittenAsTheRulesSay) {
  for (int b = 1; b < 256; ++b) {
    std::string stored = std::string("a") + char(b) + "z";
    UserRecord r{};
    SetText(r, "city", stored);
    std::string utf8 = Utf8(stored);
    EXPECT_EQ(Row(OutputFormat::Jsonl, r, {Col("city")}), "{\"city\":\"a" + JsonEscaped(uint8_t(b)) + "z\"}\n")
        << "byte " << b;
    EXPECT_EQ(Row(OutputFormat::Csv, r, {Col("city")}), CsvCell(utf8) + "\r\n") << "byte " << b;
    EXPECT_EQ(Row(OutputFormat::Csv, r, {Col("city")}, false, true), CsvCell(TerminalSafe(utf8)) + "\r\n")
        << "byte " << b << " to a terminal";
  }
}

TEST(RowsTest, TextsKeepTheFormulaGuardQuotesAndTheirWholeField) {
  const std::string full(36, 'N');  // no terminator: the field's every byte
  struct Case {
    std::string stored;
    std::string csv, raw, terminal, json;  // the cell in CSV, with --raw, to a terminal; the JSON value
  };
  // clang-format off
  const Case cases[] = {
      {"", "", "", "", "\"\""},
      {"=1+1", "'=1+1", "=1+1", "'=1+1", "\"=1+1\""},
      {"-5", "'-5", "-5", "'-5", "\"-5\""},
      {"@x,y", "\"'@x,y\"", "\"@x,y\"", "\"'@x,y\"", "\"@x,y\""},
      {"\tTab", "\"'\tTab\"", "\"\tTab\"", "'?Tab", "\"\\tTab\""},
      {"\rCr", "\"'\rCr\"", "\"\rCr\"", "'?Cr", "\"\\rCr\""},
      {"'=q", "''=q", "'=q", "''=q", "\"'=q\""},
      {"'plain", "'plain", "'plain", "'plain", "\"'plain\""},
      {"a=b", "a=b", "a=b", "a=b", "\"a=b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\"", "\"say \"\"hi\"\"\"", "\"say \"\"hi\"\"\"", "\"say \\\"hi\\\"\""},
      {"=\"\x82\"", "\"'=\"\"\xc3\xa9\"\"\"", "\"=\"\"\xc3\xa9\"\"\"", "\"'=\"\"\xc3\xa9\"\"\"", "\"=\\\"\xc3\xa9\\\"\""},
      {"\x1b[2J\x7f", "\"\x1b[2J\x7f\"", "\"\x1b[2J\x7f\"", "?[2J?", "\"\\u001b[2J\\u007f\""},
      {full, full, full, full, '"' + full + '"'},
  };
  // clang-format on
  for (const Case& c : cases) {
    UserRecord r{};
    SetText(r, "name", c.stored);
    EXPECT_EQ(Row(OutputFormat::Csv, r, {Col("name")}), c.csv + "\r\n") << c.stored;
    EXPECT_EQ(Row(OutputFormat::Csv, r, {Col("name")}, true), c.raw + "\r\n") << c.stored << " --raw";
    EXPECT_EQ(Row(OutputFormat::Csv, r, {Col("name")}, false, true), c.terminal + "\r\n") << c.stored << " tty";
    EXPECT_EQ(Row(OutputFormat::Jsonl, r, {Col("name")}), "{\"name\":" + c.json + "}\n") << c.stored;
  }
}

TEST(RowsTest, ValuesOtherProgramsLeftAreWrittenAsTheyStand) {
  UserRecord r{};
  SetValue(r, "exp_date", RecordDate{5, 123, 255});
  SetValue(r, "last_time", RecordTime{7, 200, 0});
  SetValue(r, "sex", uint8_t(7));
  SetValue(r, "log_level", uint16_t(2));
  SetValue(r, "user_flags", uint32_t(1u | 1u << 22));
  SetValue(r, "access_flags", uint32_t(FlagBit(1) | FlagBit(32)));
  SetValue(r, "tb_kb_balance", int16_t(-7));
  SetValue(r, "kb_downloaded", uint32_t(4294967295u));
  std::vector<const Column*> columns;
  for (const char* name : {"record", "exp_date", "first_date", "last_time", "sex", "log_level", "user_flags",
                           "access_flags", "tb_kb_balance", "kb_downloaded", "rip_font"})
    columns.push_back(Col(name));
  const std::string flags = "A------------------------------6";
  EXPECT_EQ(Row(OutputFormat::Csv, r, columns),
            "42,2155-123-05,,07:200:00,7,Suspicious,\"deleted,bit22\"," + flags + ",-7,4294967295,Small\r\n");
  EXPECT_EQ(Row(OutputFormat::Jsonl, r, columns),
            "{\"record\":42,\"exp_date\":\"2155-123-05\",\"first_date\":null,\"last_time\":\"07:200:00\",\"sex\":7,"
            "\"log_level\":\"Suspicious\",\"user_flags\":[\"deleted\",\"bit22\"],\"access_flags\":\"" +
                flags + "\",\"tb_kb_balance\":-7,\"kb_downloaded\":4294967295,\"rip_font\":\"Small\"}\n");
  // Each the same text as the field's value has everywhere else.
  for (const Column* c : columns) {
    std::string appended;
    AppendField(appended, r, 41, *c);
    EXPECT_EQ(appended, EncodeField(r, 41, *c).text) << c->name;
  }
}
