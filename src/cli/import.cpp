// import and set: named fields written onto records as they stand, every
// value checked before anything is written.
#include <cstdio>
#include <cstring>
#include <map>
#include <nlohmann/json.hpp>

#include "cli/codec.h"
#include "cli/common.h"
#include "cli/output.h"
#include "host/services/services.h"
#include "host/store/files.h"
#include "record/edit_state.h"
#include "record/guard.h"

namespace {

struct Cell {
  const RecordField* field;
  std::string text;
  bool null = false;
  std::string column;  // as the file names it
};

// One row of the file: where it goes and what it sets.
struct Row {
  int line = 0;
  int32_t number = -1;  // -1: a new record at the end
  std::vector<Cell> cells;
};

struct Problems {
  std::vector<std::string> lines;
  void Add(int line, const std::string& column, const std::string& why) {
    lines.push_back("line " + std::to_string(line) + (column.empty() ? "" : ", column " + column) + ": " + why);
  }
};

// The values onto the record; the reasons of the bad ones.
void Decode(const std::vector<Cell>& cells, UserRecord& r, int line, Problems* problems, bool& ok) {
  for (const Cell& c : cells) {
    if (!c.field) continue;
    std::string why = DecodeField(c.text, c.null, *c.field, r);
    if (why.empty()) continue;
    ok = false;
    if (problems) problems->Add(line, c.column, why);
  }
}

// A column of the file as a field; the password and the reserved bytes are refused.
const RecordField* ColumnField(const std::string& name, std::string& why) {
  const Column* c = FindColumn(name);
  if (!c) {
    why = "'" + name + "' is no field (see torvex help fields)";
    return nullptr;
  }
  if (c->field && std::strcmp(c->field->name, "password") == 0) {
    why = "the password is never imported: set it with torvex password RECORD";
    return nullptr;
  }
  if (c->field && !Exportable(*c->field)) {
    why = "'" + name + "' is reserved bytes, kept as they are";
    return nullptr;
  }
  return c->field;
}

struct Store {
  const Row* row;
  bool online = false, failed = false;
  UserRecord stored;
};

// Under the record's lock: the row's values onto the record as it stands.
bool StoreRow(UserRecord& record, void* context) {
  Store& s = *static_cast<Store*>(context);
  if (IsUserOnlineAsRead(record)) {
    s.online = true;
    return false;
  }
  UserRecord changed = record;
  bool ok = true;
  Decode(s.row->cells, changed, s.row->line, nullptr, ok);
  if (!ok) {
    s.failed = true;  // an odd value kept as it was has changed meanwhile
    return false;
  }
  record = changed;
  s.stored = changed;
  return true;
}

std::string NameOf(const UserRecord& r) { return TerminalSafe(FromCp437(r.Name, strnlen(r.Name, sizeof r.Name))); }

std::string Differences(const UserRecord& a, const UserRecord& b, int32_t number) {
  std::string out;
  for (const Column& c : ExportColumns()) {
    if (!c.field || !FieldDiffers(a, b, *c.field)) continue;
    out += std::string(out.empty() ? "" : ", ") + c.name + " " + TerminalSafe(EncodeField(a, number, c).text) +
           " -> " + TerminalSafe(EncodeField(b, number, c).text);
  }
  return out;
}

// Checks every row, previews, and with yes stores them. The exit status.
int Apply(const char* command, std::vector<Row>& rows, bool yes, Problems problems = {}) {
  int32_t count = CliCount();
  std::vector<UserRecord> after(rows.size());
  std::vector<UserRecord> before(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    Row& row = rows[i];
    UserRecord r{};
    if (row.number >= 0 && !CliReadUser(r, row.number))
      return CliFail("record " + std::to_string(row.number + 1) + " could not be read", ExitFileError);
    before[i] = r;
    bool ok = true;
    Decode(row.cells, r, row.line, &problems, ok);
    after[i] = r;
  }
  (void)count;
  if (!problems.lines.empty()) {
    for (const std::string& p : problems.lines) CliFail(p, 0);
    return CliFail(std::string(command) + " refused: " + std::to_string(problems.lines.size()) +
                       " bad values; nothing was written",
                   ExitUsage);
  }
  std::string preview;
  int changes = 0, added = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].number < 0) {
      ++added;
      preview += "new record (" + NameOf(after[i]) + ")\n";
      continue;
    }
    std::string d = Differences(before[i], after[i], rows[i].number);
    if (d.empty()) continue;
    ++changes;
    preview += "record " + std::to_string(rows[i].number + 1) + " (" + NameOf(before[i]) + "): " + d + "\n";
  }
  if (!yes) {
    std::fputs(preview.c_str(), stdout);
    std::printf("%d records would change, %d would be added; run again with --yes\n", changes, added);
    return changes + added ? ExitRefused : ExitNormal;
  }
  if (CliReadOnly()) return CliFail("the user base is open for reading only: nothing was written", ExitFileError);
  CliBeginEntry(command);
  int stored = 0, skipped = 0;
  int status = ExitNormal;
  for (size_t i = 0; i < rows.size() && status == ExitNormal; ++i) {
    std::string why;
    if (rows[i].number < 0) {
      UserRecord r = after[i];
      if (!CliAppendUser(r, why))
        status = CliFail("line " + std::to_string(rows[i].line) + ": " + why, ExitFileError);
      else ++stored;
      continue;
    }
    if (Differences(before[i], after[i], rows[i].number).empty() &&
        std::memcmp(&before[i], &after[i], sizeof after[i]) == 0)
      continue;
    RefreshOnlineList();
    Store s{&rows[i], false, false, {}};
    int32_t n = CliUpdateUsers(rows[i].number, 1, StoreRow, &s, why);
    if (n < 0 || !why.empty()) {
      // The host's notice names the record.
      status = CliFail(why.empty() ? "record " + std::to_string(rows[i].number + 1) + ": the store failed" : why,
                       ExitFileError);
    } else if (s.online || s.failed) {
      ++skipped;
      CliFail("record " + std::to_string(rows[i].number + 1) + " (" + NameOf(before[i]) + ") " +
                  (s.online ? "is on line" : "was changed meanwhile") + ": skipped",
              0);
    } else {
      stored += n;
    }
  }
  CliEndEntry();
  if (status && stored == 0) std::printf("nothing was stored");
  else std::printf("%d records written", stored);
  if (skipped) std::printf(", %d skipped", skipped);
  if (status && stored) std::printf("; then the store failed: the rest were not written");
  std::printf("\n");
  if (status) return status;
  if (skipped) return stored ? ExitPartial : ExitRefused;
  return ExitNormal;
}

}  // namespace

int CliImport(const HostSettings& s, const CliArgs& args) {
  Arguments a;
  if (int st = CommandArguments(
          "import", args, {{"--format", true}, {"--by-name", false}, {"--yes", false}, {"--raw", false}}, false, a);
      st >= 0)
    return st;
  if (a.words.size() != 1) return CliFail("import takes one file (see torvex help import)", ExitUsage);
  const std::string& path = a.words[0];
  std::string text;
  if (!ReadWholeFile(path == "-" ? "/dev/stdin" : path, text))
    return CliFail("cannot read " + path + ": " + std::strerror(errno), ExitFileError);
  std::string format = a.Value("--format");
  if (format.empty()) {
    size_t at = text.find_first_not_of(" \t\r\n");
    format = at != std::string::npos && text[at] == '{' ? "jsonl" : "csv";
  }
  if (format != "csv" && format != "jsonl")
    return CliFail("--format takes csv or jsonl, not '" + format + "'", ExitUsage);

  OpenBase base(s);
  if (base.status) return base.status;
  bool byName = a.Has("--by-name");
  Problems problems;
  std::vector<Row> rows;
  // Names to records, for --by-name.
  std::map<std::string, std::vector<int32_t>> names;
  if (byName)
    ForEachUser([&](const UserRecord& r, int32_t n) {
      std::string key = FieldText(r.Name);
      for (char& c : key) c = char(std::toupper(static_cast<unsigned char>(c)));
      if (!key.empty()) names[key].push_back(n);
      return true;
    });
  int32_t count = CliCount();
  // A row's place: its record column, or its name with --by-name.
  auto place = [&](Row& row, const std::string& record, bool haveRecord, const std::string& name) {
    if (byName) {
      std::string key, why;
      if (!ToCp437(name, key, why)) return;  // the name's own check says why
      for (char& c : key) c = char(std::toupper(static_cast<unsigned char>(c)));
      auto it = names.find(key);
      if (it == names.end()) return;
      if (it->second.size() > 1)
        problems.Add(row.line, "name", "the name '" + name + "' stands in several records");
      else row.number = it->second[0];
      return;
    }
    if (!haveRecord || record.empty()) return;
    int64_t n = 0;
    std::string why;
    if (!ParseCount("record", record, 1, count, n, why))
      problems.Add(row.line, "record",
                   "'" + record + "' is no record of the user base (1 to " + std::to_string(count) + ")");
    else row.number = int32_t(n - 1);
  };

  if (format == "csv") {
    std::vector<std::vector<std::string>> table;
    std::vector<int> lines;
    std::string error;
    if (!ParseCsv(text, table, lines, error)) return CliFail(path + ": " + error, ExitUsage);
    if (table.empty()) return CliFail(path + ": no header row", ExitUsage);
    std::vector<const RecordField*> fields;
    int recordColumn = -1, nameColumn = -1;
    for (size_t c = 0; c < table[0].size(); ++c) {
      std::string why;
      const std::string& name = table[0][c];
      const RecordField* f = ColumnField(name, why);
      if (!why.empty()) problems.Add(1, name, why);
      if (name == "record") recordColumn = int(c);
      if (name == "name") nameColumn = int(c);
      fields.push_back(f);
    }
    // Texts come back without the quote an export put before a formula.
    for (size_t i = 1; i < table.size() && !a.Has("--raw"); ++i)
      for (size_t c = 0; c < table[i].size() && c < fields.size(); ++c)
        if (fields[c] && fields[c]->kind == FieldKind::Text) table[i][c] = CsvTextIn(table[i][c]);
    for (size_t i = 1; i < table.size(); ++i) {
      Row row;
      row.line = lines[i];
      if (table[i].size() != fields.size()) {
        problems.Add(
            row.line, "",
            std::to_string(table[i].size()) + " fields where the header has " + std::to_string(fields.size()));
        continue;
      }
      for (size_t c = 0; c < fields.size(); ++c)
        if (fields[c]) row.cells.push_back({fields[c], table[i][c], false, table[0][c]});
      place(row, recordColumn >= 0 ? table[i][size_t(recordColumn)] : "", recordColumn >= 0,
            nameColumn >= 0 ? table[i][size_t(nameColumn)] : "");
      rows.push_back(std::move(row));
    }
  } else {
    int line = 0;
    size_t at = 0;
    while (at < text.size()) {
      size_t end = text.find('\n', at);
      std::string piece = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
      at = end == std::string::npos ? text.size() : end + 1;
      ++line;
      if (piece.find_first_not_of(" \t\r") == std::string::npos) continue;
      nlohmann::json object = nlohmann::json::parse(piece, nullptr, false);
      if (!object.is_object()) {
        problems.Add(line, "", "not a JSON object");
        continue;
      }
      Row row;
      row.line = line;
      std::string record, name;
      bool haveRecord = false;
      for (auto& [key, value] : object.items()) {
        std::string why;
        const RecordField* f = ColumnField(key, why);
        if (!why.empty()) {
          problems.Add(line, key, why);
          continue;
        }
        Cell cell{f, "", value.is_null(), key};
        if (value.is_string()) cell.text = value.get<std::string>();
        else if (value.is_number_integer()) cell.text = value.dump();
        else if (!value.is_null()) {
          problems.Add(line, key, "takes a string or a whole number");
          continue;
        }
        if (key == "record") {
          record = cell.text;
          haveRecord = !value.is_null();
        }
        if (key == "name") name = cell.text;
        if (f) row.cells.push_back(cell);
      }
      place(row, record, haveRecord, name);
      rows.push_back(std::move(row));
    }
  }
  if (rows.empty() && problems.lines.empty()) return CliFail(path + " holds no rows", ExitNoMatch);
  return Apply("import", rows, a.Has("--yes"), problems);
}

int CliSet(const HostSettings& s, const CliArgs& args) {
  Arguments a;
  if (int st = CommandArguments("set", args, {}, false, a); st >= 0) return st;
  if (a.words.size() < 2) return CliFail("set takes RECORD FIELD=VALUE... (see torvex help set)", ExitUsage);
  Row row;
  row.line = 0;
  for (size_t i = 1; i < a.words.size(); ++i) {
    size_t eq = a.words[i].find('=');
    if (eq == std::string::npos) return CliFail("set: '" + a.words[i] + "' is no FIELD=VALUE", ExitUsage);
    std::string name = a.words[i].substr(0, eq), why;
    const RecordField* f = ColumnField(name, why);
    if (!f)
      return CliFail("set: " + (why.empty() ? "'record' is the record's place, not a field" : why), ExitUsage);
    row.cells.push_back({f, a.words[i].substr(eq + 1), false, name});
  }
  OpenBase base(s);
  if (base.status) return base.status;
  if (int status = ResolveRecord(a.words[0], row.number)) return status;
  std::vector<Row> rows{row};
  // A bad value says FIELD rather than a line.
  UserRecord r;
  if (!CliReadUser(r, row.number)) return CliFail("record " + a.words[0] + " could not be read", ExitFileError);
  for (const Cell& c : row.cells) {
    std::string why = DecodeField(c.text, false, *c.field, r);
    if (!why.empty()) return CliFail("set: " + c.column + ": " + why, ExitUsage);
  }
  return Apply("set", rows, true);
}
