// The output formats of list, show, find and export: an aligned table, CSV
// (RFC 4180, a header row) and JSON lines. Data goes to stdout.
#pragma once
#include <string>
#include <vector>

#include "cli/codec.h"

enum class OutputFormat { Table, Csv, Jsonl };
// "table", "csv" or "jsonl"; empty is the default: a table on a terminal, CSV otherwise.
bool ParseOutputFormat(const std::string& text, OutputFormat& format, std::string& error);

// Rows of the chosen columns, written as they come (a table once all are in).
struct RowWriter {
  OutputFormat format;
  std::vector<const Column*> columns;
  std::string out;                              // written out in large pieces
  std::vector<std::vector<std::string>> table;  // a table's rows until End
};
void BeginRows(RowWriter& w);
void WriteRow(RowWriter& w, const UserRecord& record, int32_t position);
void EndRows(RowWriter& w);

// A CSV field, quoted when it holds a comma, a quote or a line end.
void AppendCsvField(std::string& out, const std::string& text);
// Parses CSV text into rows of fields; the line of each row's start in lines.
bool ParseCsv(const std::string& text, std::vector<std::vector<std::string>>& rows, std::vector<int>& lines,
              std::string& error);
// The columns named "a,b,c"; false with the unknown name in error.
bool ParseColumnList(const std::string& text, std::vector<const Column*>& columns, std::string& error);
