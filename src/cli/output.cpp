#include "cli/output.h"

#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>

#include "host/term/cp437.h"

namespace {

void Flush(std::string& out) {
  std::fwrite(out.data(), 1, out.size(), stdout);
  out.clear();
}

// Columns of a table are as wide as their widest cell, counted in characters.
size_t Width(const std::string& utf8) {
  size_t n = 0;
  for (unsigned char c : utf8) n += (c & 0xC0) != 0x80;
  return n;
}

// The length of the UTF-8 character at text[at], 0 when none begins there.
size_t CharacterAt(std::string_view text, size_t at, int32_t& value) {
  uint8_t lead = static_cast<uint8_t>(text[at]);
  value = lead;
  if (lead < 0x80) return 1;
  size_t length = size_t(Utf8Length(lead));
  if (!length || at + length > text.size()) return 0;
  for (size_t k = 1; k < length; ++k)
    if ((static_cast<uint8_t>(text[at + k]) & 0xC0) != 0x80) return 0;
  value = Utf8Value(text.substr(at, length));
  return value < 0 ? 0 : length;
}

bool IsControl(int32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// JSON's own escapes stop at U+001F; DEL and the C1 controls are escaped too,
// so that no line of an export holds a raw control character.
std::string JsonText(std::string text) {
  std::string out = nlohmann::json(std::move(text)).dump();
  bool plain = true;
  for (char ch : out) plain = plain && ch != '\x7F' && ch != '\xC2';
  if (plain) return out;
  int32_t c = 0;
  for (size_t at = 0; at < out.size(); ++at)
    if (size_t n = CharacterAt(out, at, c); n && c >= 0x7F && IsControl(c)) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", unsigned(c));
      out.replace(at, n, escape);
      at += 5;
    }
  return out;
}

// A character a spreadsheet starts a formula with.
bool FormulaLead(char c) { return c == '=' || c == '+' || c == '-' || c == '@' || c == '\t' || c == '\r'; }

// The text begins with quotes (at least quotes of them) before such a character.
bool QuotedFormula(const std::string& text, size_t quotes) {
  size_t at = text.find_first_not_of('\'');
  return at != std::string::npos && at >= quotes && FormulaLead(text[at]);
}

// Comma-separated names (no quotes or escapes in them) as a JSON array.
void AppendJsonList(std::string& out, const std::string& names) {
  out += '[';
  for (size_t at = 0; at < names.size();) {
    size_t comma = std::min(names.find(',', at), names.size());
    out += at ? ",\"" : "\"";
    out.append(names, at, comma - at);
    out += '"';
    at = comma + 1;
  }
  out += ']';
}

// A text that is no stored text (a date, a name of a value) as a JSON string.
void AppendJsonString(std::string& out, const std::string& text) {
  bool plain = true;
  for (char c : text) plain &= c >= 0x20 && c < 0x7F && c != '"' && c != '\\';
  if (!plain) {
    out += JsonText(text);
    return;
  }
  out += '"';
  out += text;
  out += '"';
}

// A CP437 byte as it stands inside a JSON string: itself, its UTF-8 form or
// its escape.
struct JsonByte {
  bool same;
  uint8_t size;
  char bytes[6];
};

// Made one byte at a time by JsonText, so that the two never differ.
const std::array<JsonByte, 256>& JsonBytes() {
  static const std::array<JsonByte, 256> table = [] {
    std::array<JsonByte, 256> t{};
    for (int c = 1; c < 256; ++c) {
      char byte = static_cast<char>(c);
      std::string utf8;
      Cp437ToUtf8(&byte, 1, utf8);
      std::string json = JsonText(utf8);
      std::string_view inner = std::string_view(json).substr(1, json.size() - 2);  // without the quotes
      t[size_t(c)].same = inner.size() == 1 && inner[0] == byte;
      t[size_t(c)].size = static_cast<uint8_t>(inner.copy(t[size_t(c)].bytes, sizeof t[size_t(c)].bytes));
    }
    return t;
  }();
  return table;
}

// A stored text as a JSON string, straight from its bytes (up to a NUL).
void AppendJsonText(std::string& out, const char* bytes, size_t size) {
  const std::array<JsonByte, 256>& table = JsonBytes();
  size_t n = strnlen(bytes, size);
  out += '"';
  for (size_t i = 0; i < n;) {
    size_t run = i;
    while (i < n && table[static_cast<uint8_t>(bytes[i])].same) ++i;
    out.append(bytes + run, i - run);
    if (i == n) break;
    const JsonByte& e = table[static_cast<uint8_t>(bytes[i++])];
    out.append(e.bytes, e.size);
  }
  out += '"';
}

void WriteJsonRow(RowWriter& w, const UserRecord& record, int32_t position) {
  // The keys are plain names and numbers are digits; the texts are escaped.
  w.out += '{';
  for (size_t i = 0; i < w.columns.size(); ++i) {
    const Column& c = *w.columns[i];
    w.out += w.keys[i];
    if (c.field && c.field->kind == FieldKind::Text) {
      AppendJsonText(w.out, reinterpret_cast<const char*>(&record) + c.field->offset, c.field->size);
      continue;
    }
    w.cell.clear();
    switch (AppendField(w.cell, record, position, c)) {
      case ValueShape::Null: w.out += "null"; break;
      case ValueShape::Number: w.out += w.cell; break;
      case ValueShape::List: AppendJsonList(w.out, w.cell); break;
      case ValueShape::Text: AppendJsonString(w.out, w.cell); break;
    }
  }
  w.out += "}\n";
}

// A cell as it stands, or in quotes when it holds a comma or a control
// byte. A cell with a quote, a text under the formula guard that may need
// it, and on a terminal a byte that TerminalSafe changes take the long way.
void AppendCsvCell(RowWriter& w, std::string& text, bool guarded) {
  bool simple = !guarded || text.empty() || (text[0] != '\'' && !FormulaLead(text[0]));
  bool quoted = false;
  for (char ch : text) {
    unsigned char c = static_cast<unsigned char>(ch);
    quoted |= ch == ',' || c < 0x20 || c == 0x7F;
    simple &= ch != '"' && (!w.terminal || (c >= 0x20 && c < 0x7F));
  }
  if (!simple) {
    if (guarded && QuotedFormula(text, 0)) text.insert(0, 1, '\'');
    AppendCsvField(w.out, w.terminal ? TerminalSafe(text) : text);
    return;
  }
  if (quoted) w.out += '"';
  w.out += text;
  if (quoted) w.out += '"';
}

void WriteCsvRow(RowWriter& w, const UserRecord& record, int32_t position) {
  for (size_t i = 0; i < w.columns.size(); ++i) {
    if (i) w.out += ',';
    const Column& c = *w.columns[i];
    w.cell.clear();
    AppendField(w.cell, record, position, c);
    AppendCsvCell(w, w.cell, !w.raw && c.field && c.field->kind == FieldKind::Text);
  }
  w.out += "\r\n";
}

}  // namespace

std::string TerminalSafe(std::string_view text) {
  bool printable = true;  // plain ASCII, the common text, as it stands
  for (char ch : text) printable &= static_cast<unsigned char>(ch) >= 0x20 && static_cast<unsigned char>(ch) < 0x7F;
  if (printable) return std::string(text);
  std::string out;
  out.reserve(text.size());
  int32_t c = 0;
  for (size_t at = 0; at < text.size();) {
    size_t n = CharacterAt(text, at, c);
    if (!n || IsControl(c)) {
      out += '?';
      at += n ? n : 1;
      continue;
    }
    out.append(text.substr(at, n));
    at += n;
  }
  return out;
}

std::string CsvTextIn(const std::string& cell) { return QuotedFormula(cell, 1) ? cell.substr(1) : cell; }
std::string CsvTextOut(const std::string& text) { return QuotedFormula(text, 0) ? "'" + text : text; }

bool ParseOutputFormat(const std::string& text, OutputFormat& format, std::string& error) {
  if (text.empty()) format = isatty(STDOUT_FILENO) ? OutputFormat::Table : OutputFormat::Csv;
  else if (text == "table") format = OutputFormat::Table;
  else if (text == "csv") format = OutputFormat::Csv;
  else if (text == "jsonl") format = OutputFormat::Jsonl;
  else {
    error = "--format takes table, csv or jsonl, not '" + text + "'";
    return false;
  }
  return true;
}

bool ParseColumnList(const std::string& text, std::vector<const Column*>& columns, std::string& error) {
  columns.clear();
  size_t at = 0;
  while (at <= text.size()) {
    size_t comma = text.find(',', at);
    std::string name = text.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
    const Column* c = FindColumn(name);
    if (!c || (c->field && !Exportable(*c->field))) {
      error = "--fields: '" + name + "' is no field that is shown (see torvex help fields)";
      return false;
    }
    columns.push_back(c);
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  return true;
}

void AppendCsvField(std::string& out, const std::string& text) {
  bool plain = true;
  for (char c : text) plain &= c != ',' && c != '"' && static_cast<unsigned char>(c) >= 0x20 && c != 0x7F;
  if (plain) {
    out += text;
    return;
  }
  out += '"';
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

bool ParseCsv(const std::string& text, std::vector<std::vector<std::string>>& rows, std::vector<int>& lines,
              std::string& error) {
  rows.clear();
  lines.clear();
  int line = 1;
  size_t i = 0;
  while (i < text.size()) {
    std::vector<std::string> row;
    lines.push_back(line);
    for (;;) {
      std::string field;
      if (i < text.size() && text[i] == '"') {
        ++i;
        for (;;) {
          if (i >= text.size()) {
            error = "line " + std::to_string(lines.back()) + ": a quoted field is not closed";
            return false;
          }
          if (text[i] == '"') {
            if (i + 1 < text.size() && text[i + 1] == '"') {
              field += '"';
              i += 2;
              continue;
            }
            ++i;
            break;
          }
          if (text[i] == '\n') ++line;
          field += text[i++];
        }
        if (i < text.size() && text[i] != ',' && text[i] != '\r' && text[i] != '\n') {
          error = "line " + std::to_string(line) + ": text after a quoted field";
          return false;
        }
      } else {
        while (i < text.size() && text[i] != ',' && text[i] != '\r' && text[i] != '\n') field += text[i++];
      }
      row.push_back(field);
      if (i < text.size() && text[i] == ',') {
        ++i;
        continue;
      }
      if (i < text.size() && text[i] == '\r') ++i;
      if (i < text.size() && text[i] == '\n') ++i;
      ++line;
      break;
    }
    rows.push_back(std::move(row));
  }
  return true;
}

void BeginRows(RowWriter& w) {
  w.out.clear();
  w.table.clear();
  w.terminal = isatty(STDOUT_FILENO);
  if (w.format == OutputFormat::Csv) {
    for (size_t i = 0; i < w.columns.size(); ++i) {
      if (i) w.out += ',';
      AppendCsvField(w.out, w.columns[i]->name);
    }
    w.out += "\r\n";
  }
  w.keys.clear();
  for (size_t i = 0; i < w.columns.size(); ++i)
    w.keys.push_back(std::string(i ? "," : "") + '"' + w.columns[i]->name + "\":");
  if (w.format == OutputFormat::Table) {
    std::vector<std::string> head;
    for (const Column* c : w.columns) head.push_back(c->name);
    w.table.push_back(head);
  }
}

void WriteRow(RowWriter& w, const UserRecord& record, int32_t position) {
  switch (w.format) {
    case OutputFormat::Csv: WriteCsvRow(w, record, position); break;
    case OutputFormat::Jsonl: WriteJsonRow(w, record, position); break;
    case OutputFormat::Table: {
      std::vector<std::string> cells;
      // A table row stays one line, and does nothing to the terminal, whatever a text holds.
      for (const Column* c : w.columns) cells.push_back(TerminalSafe(EncodeField(record, position, *c).text));
      w.table.push_back(cells);
      break;
    }
  }
  if (w.out.size() > (1 << 16)) Flush(w.out);
}

void EndRows(RowWriter& w) {
  if (w.format == OutputFormat::Table) {
    std::vector<size_t> widths(w.columns.size(), 0);
    for (const auto& row : w.table)
      for (size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], Width(row[i]));
    for (const auto& row : w.table) {
      std::string line;
      for (size_t i = 0; i < row.size(); ++i) {
        line += row[i];
        if (i + 1 < row.size()) line.append(widths[i] - Width(row[i]) + 2, ' ');
      }
      w.out += line + "\n";
    }
  }
  Flush(w.out);
  std::fflush(stdout);
}
