// The output formats of list, show, find and export: an aligned table, CSV
// (RFC 4180, a header row) and JSON lines. Data goes to stdout.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "cli/codec.h"

enum class OutputFormat { Table, Csv, Jsonl };
// "table", "csv" or "jsonl"; empty is the default: a table on a terminal, CSV otherwise.
bool ParseOutputFormat(const std::string& text, OutputFormat& format, std::string& error);

// Text for a terminal: stored texts are written by callers, so every control
// character (C0, DEL, C1) and every byte that is no UTF-8 is shown as '?', as
// the editor shows a value. Everything the command line prints for a person
// (tables, reports, messages, CSV to a terminal) goes through it.
std::string TerminalSafe(std::string_view utf8);

// A spreadsheet takes a cell that begins with = + - @ TAB or CR for a
// formula: CSV writes such a text behind a ', and one that already begins
// with quotes before such a character gets one more. This takes that one
// quote back off a cell read, so that the stored text comes back.
std::string CsvTextIn(const std::string& cell);
// The text as a CSV cell of a file a spreadsheet may open: behind a ' where
// it would read as a formula (CsvTextIn takes it off again).
std::string CsvTextOut(const std::string& text);

// Rows of the chosen columns, written as they come (a table once all are in).
struct RowWriter {
  OutputFormat format;
  std::vector<const Column*> columns;
  bool raw = false;                             // CSV texts as stored, without the formula guard
  std::string out;                              // written out in large pieces
  std::vector<std::vector<std::string>> table;  // a table's rows until End
  bool terminal = false;                        // stdout is one (set by BeginRows)
  std::vector<std::string> keys;                // JSON lines: ,"name": of each column
  std::string cell;                             // the field being written
};
void BeginRows(RowWriter& w);
void WriteRow(RowWriter& w, const UserRecord& record, int32_t position);
void EndRows(RowWriter& w);

// A CSV field, quoted when it holds a comma, a quote or a control character.
void AppendCsvField(std::string& out, const std::string& text);
// Parses CSV text into rows of fields; the line of each row's start in lines.
bool ParseCsv(const std::string& text, std::vector<std::vector<std::string>>& rows, std::vector<int>& lines,
              std::string& error);
// The columns named "a,b,c"; false with the unknown name in error.
bool ParseColumnList(const std::string& text, std::vector<const Column*>& columns, std::string& error);
