#include "cli/output.h"

#include <unistd.h>

#include <cstdio>
#include <nlohmann/json.hpp>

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
  if (text.find_first_of(",\"\r\n") == std::string::npos) {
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
        AppendCsvField(w.out, EncodeField(record, position, *w.columns[i]).text);
      }
      w.out += "\r\n";
      break;
    case OutputFormat::Jsonl: {
      // The keys are plain names and numbers are digits; the library
      // escapes the texts (and would refuse invalid UTF-8).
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
        else w.out += nlohmann::json(std::move(v.text)).dump();
      }
      w.out += "}\n";
      break;
    }
    case OutputFormat::Table: {
      std::vector<std::string> cells;
      for (const Column* c : w.columns) {
        std::string text = EncodeField(record, position, *c).text;
        // A table row stays one line whatever a text holds.
        for (char& ch : text)
          if (static_cast<unsigned char>(ch) < 0x20) ch = ' ';
        cells.push_back(text);
      }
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
