#include "cli/output.h"

#include <unistd.h>

#include <cstdio>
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
    out += (at ? ",\"" : "\"") + names.substr(at, comma - at) + '"';
    at = comma + 1;
  }
  out += ']';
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
  if (w.format == OutputFormat::Table) {
    std::vector<std::string> head;
    for (const Column* c : w.columns) head.push_back(c->name);
    w.table.push_back(head);
  }
}

void WriteRow(RowWriter& w, const UserRecord& record, int32_t position) {
  switch (w.format) {
    case OutputFormat::Csv:
      for (size_t i = 0; i < w.columns.size(); ++i) {
        if (i) w.out += ',';
        const Column& c = *w.columns[i];
        std::string text = EncodeField(record, position, c).text;
        if (!w.raw && c.field && c.field->kind == FieldKind::Text && QuotedFormula(text, 0))
          text.insert(0, 1, '\'');
        if (w.terminal) text = TerminalSafe(text);
        AppendCsvField(w.out, text);
      }
      w.out += "\r\n";
      break;
    case OutputFormat::Jsonl: {
      // The keys are plain names and numbers are digits; the texts are
      // escaped (the library would refuse invalid UTF-8).
      w.out += '{';
      for (size_t i = 0; i < w.columns.size(); ++i) {
        FieldValue v = EncodeField(record, position, *w.columns[i]);
        if (i) w.out += ',';
        w.out += '"';
        w.out += w.columns[i]->name;
        w.out += "\":";
        if (v.null) w.out += "null";
        else if (v.number) w.out += v.text;
        else if (v.list) AppendJsonList(w.out, v.text);
        else w.out += JsonText(std::move(v.text));
      }
      w.out += "}\n";
      break;
    }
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
