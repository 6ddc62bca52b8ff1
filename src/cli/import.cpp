// import and set: named fields written onto records as they stand, every
// value checked before anything is written. A file is read twice, a row at
// a time (checked, then stored), so that a whole base fits in little memory.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>
#include <unordered_map>

#include "cli/codec.h"
#include "cli/common.h"
#include "cli/names.h"
#include "cli/output.h"
#include "host/services/services.h"
#include "record/edit_state.h"
#include "record/guard.h"

namespace {

struct Cell {
  const RecordField* field;
  std::string text;
  bool null = false;
  const char* column;  // as the file names it
};

// One row of the file: where it goes and what it sets.
struct Row {
  int line = 0;
  int32_t number = -1;  // -1: a new record at the end
  std::vector<Cell> cells;
  std::string record, name;  // the record and name columns as given
  bool hasRecord = false, hasName = false;
};

// The bad values, said on stderr; a file full of them says the first ones.
struct Problems {
  std::vector<std::string> lines;
  size_t count = 0;
  void Add(int line, const std::string& column, const std::string& why) {
    if (++count > 100) return;
    lines.push_back((line ? "line " + std::to_string(line) : std::string("")) +
                    (column.empty() ? "" : (line ? ", column " : "") + column) + ": " + why);
  }
};

// What import takes besides its file.
struct Rules {
  bool byName = false, noAdd = false, rename = false, allowDuplicateNames = false;
  std::vector<const RecordField*> only;  // --fields: only these are written
};

// ---- reading rows ----

// A column of the file as a field; the password and the reserved bytes are refused.
const Column* ColumnOf(const std::string& name, std::string& why) {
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
  return c;
}

struct Source {
  FILE* file = nullptr;
  bool csv = true;
  bool raw = false;    // --raw: CSV texts as they stand, no formula quote taken off
  char delimiter = 0;  // 0: found from the header
  int line = 0;        // lines read so far
  std::vector<const Column*> columns;
  bool looksSemicolon = false;
  char* buffer = nullptr;
  size_t capacity = 0;
  ~Source() {
    std::free(buffer);
    if (file) std::fclose(file);
  }
};

// The next line without its end; false at the end of the file.
bool ReadLine(Source& s, std::string& line) {
  ssize_t got = getline(&s.buffer, &s.capacity, s.file);
  if (got < 0) return false;
  ++s.line;
  line.assign(s.buffer, size_t(got));
  if (!line.empty() && line.back() == '\n') line.pop_back();
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (s.line == 1 && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);  // a spreadsheet's BOM
  return true;
}

bool Blank(const std::string& line) { return line.find_first_not_of(" \t") == std::string::npos; }

// One CSV record: a quoted field may hold line ends, so it may take more
// lines. False with why.
bool ParseCsvRecord(Source& s, std::string line, std::vector<std::string>& fields, std::string& why) {
  fields.clear();
  std::string field;
  size_t i = 0;
  for (;;) {
    field.clear();
    if (i < line.size() && line[i] == '"') {
      ++i;
      for (;;) {
        if (i >= line.size()) {
          std::string more;
          if (!ReadLine(s, more)) {
            why = "a quoted field is not closed";
            return false;
          }
          line += "\r\n" + more;
        }
        if (line[i] == '"') {
          if (i + 1 < line.size() && line[i + 1] == '"') {
            field += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        field += line[i++];
      }
      if (i < line.size() && line[i] != s.delimiter) {
        why = "text after a quoted field";
        return false;
      }
    } else {
      while (i < line.size() && line[i] != s.delimiter) field += line[i++];
    }
    fields.push_back(field);
    if (i >= line.size()) return true;
    ++i;  // the delimiter
  }
}

// The delimiter a header row uses: the commonest of , ; and tab outside quotes.
char FindDelimiter(const std::string& header) {
  int counts[3] = {0, 0, 0};
  const char candidates[3] = {',', ';', '\t'};
  bool quoted = false;
  for (char c : header) {
    if (c == '"') quoted = !quoted;
    for (int k = 0; k < 3; ++k) counts[k] += !quoted && c == candidates[k];
  }
  int best = 0;
  for (int k = 1; k < 3; ++k)
    if (counts[k] > counts[best]) best = k;
  return candidates[best];
}

// The header row: every column known, none twice.
bool ReadHeader(Source& s, Problems& problems) {
  std::string line, why;
  while (ReadLine(s, line) && Blank(line)) {
  }
  if (Blank(line)) return false;
  if (!s.delimiter) s.delimiter = FindDelimiter(line);
  std::vector<std::string> names;
  bool parsed = ParseCsvRecord(s, line, names, why);
  // A file of another delimiter reads as one long column, or not at all.
  s.looksSemicolon = (!parsed || names.size() == 1) && s.delimiter != ';' && line.find(';') != std::string::npos;
  if (s.looksSemicolon) return true;
  if (!parsed) {
    problems.Add(s.line, "", why);
    return true;
  }
  std::unordered_map<std::string, size_t> seen;
  for (size_t c = 0; c < names.size(); ++c) {
    const Column* column = ColumnOf(names[c], why);
    if (!column) problems.Add(s.line, names[c], why);
    auto [it, fresh] = seen.emplace(names[c], c);
    if (!fresh)
      problems.Add(
          s.line, names[c],
          "given twice (columns " + std::to_string(it->second + 1) + " and " + std::to_string(c + 1) + ")");
    s.columns.push_back(column);
  }
  return true;
}

void AddCell(Row& row, const Column* c, std::string text, bool null) {
  if (!c->field) {
    row.record = text;
    row.hasRecord = !null;
    return;
  }
  if (std::strcmp(c->name, "name") == 0) {
    row.name = text;
    row.hasName = true;
  }
  row.cells.push_back({c->field, std::move(text), null, c->name});
}

bool NextCsvRow(Source& s, Row& row, Problems& problems) {
  std::string line, why;
  do {
    if (!ReadLine(s, line)) return false;
  } while (Blank(line));
  row.line = s.line;
  std::vector<std::string> fields;
  if (!ParseCsvRecord(s, line, fields, why)) {
    problems.Add(row.line, "", why);
    return true;
  }
  if (fields.size() != s.columns.size()) {
    problems.Add(
        row.line, "",
        std::to_string(fields.size()) + " fields where the header has " + std::to_string(s.columns.size()));
    return true;
  }
  for (size_t c = 0; c < fields.size(); ++c) {
    const Column* column = s.columns[c];
    if (!column) continue;
    // Texts come back without the quote an export put before a formula.
    bool text = column->field && column->field->kind == FieldKind::Text;
    AddCell(row, column, text && !s.raw ? CsvTextIn(fields[c]) : std::move(fields[c]), false);
  }
  return true;
}

bool NextJsonRow(Source& s, Row& row, Problems& problems) {
  std::string line;
  do {
    if (!ReadLine(s, line)) return false;
  } while (Blank(line));
  row.line = s.line;
  nlohmann::json object = nlohmann::json::parse(line, nullptr, false);
  if (!object.is_object()) {
    problems.Add(row.line, "", "not a JSON object");
    return true;
  }
  for (auto& [key, value] : object.items()) {
    std::string why, text;
    const Column* c = ColumnOf(key, why);
    if (!c) {
      problems.Add(row.line, key, why);
      continue;
    }
    if (value.is_string()) text = value.get<std::string>();
    else if (value.is_number_integer()) text = value.dump();
    else if (value.is_array() && c->field && c->field->kind == FieldKind::Flags) {
      // user_flags as a list of names
      for (const auto& name : value) {
        if (!name.is_string()) {
          why = "takes names of user flags";
          break;
        }
        text += (text.empty() ? "" : ",") + name.get<std::string>();
      }
    } else if (!value.is_null()) why = "takes a string or a whole number";
    if (!why.empty()) {
      problems.Add(row.line, key, why);
      continue;
    }
    AddCell(row, c, text, value.is_null());
  }
  return true;
}

bool NextRow(Source& s, Row& row, Problems& problems) {
  row = Row{};
  return s.csv ? NextCsvRow(s, row, problems) : NextJsonRow(s, row, problems);
}

// ---- checking rows ----

std::string NameOf(const UserRecord& r) { return TerminalSafe(FromCp437(r.Name, strnlen(r.Name, sizeof r.Name))); }

// The values onto the record; the reasons of the bad ones.
void Decode(const std::vector<Cell>& cells, UserRecord& r, int line, Problems* problems, bool& ok) {
  for (const Cell& c : cells) {
    std::string why = DecodeField(c.text, c.null, *c.field, r);
    if (why.empty()) continue;
    ok = false;
    if (problems) problems->Add(line, c.column, why);
  }
}

// A name the rows give a record, to be held against every other name.
struct NewName {
  int line;
  std::string key, shown;
};

// What the check of every row found.
struct Check {
  const char* command;
  Rules rules;
  Problems problems;
  NameIndex names;                             // as the base holds them
  std::unordered_map<std::string, int> moved;  // names the rows give (+) or take (-)
  std::vector<NewName> given;
  std::string preview;
  int changes = 0, added = 0;
  std::vector<bool> changed;  // by row, in file order
};

// A row's place: its record column, or its name with --by-name.
void Place(Check& k, Row& row) {
  Problems& problems = k.problems;
  if (k.rules.byName) {
    std::string key, why;
    if (!ToCp437(row.name, key, why)) return;  // the name's own check says why
    auto it = k.names.find(FoldName(key));
    if (it == k.names.end())
      problems.Add(row.line, "name", "no user is named '" + row.name + "' (--by-name adds no users)");
    else if (it->second.size() > 1)
      problems.Add(row.line, "name", "the name '" + row.name + "' stands in several records");
    else row.number = it->second[0];
    return;
  }
  if (row.hasRecord && !row.record.empty()) {
    int64_t n = 0;
    std::string why;
    int32_t count = CliCount();
    if (!ParseCount("record", row.record, 1, count, n, why))
      problems.Add(row.line, "record",
                   "'" + row.record + "' is no record of the user base (1 to " + std::to_string(count) + ")");
    else row.number = int32_t(n - 1);
  } else if (k.rules.noAdd) {
    problems.Add(row.line, "record", "no record to write onto (--no-add adds no users)");
  }
}

// --fields: the other columns only find the record.
void KeepOnly(const Rules& rules, Row& row) {
  if (rules.only.empty()) return;
  std::erase_if(row.cells, [&](const Cell& c) {
    return std::find(rules.only.begin(), rules.only.end(), c.field) == rules.only.end();
  });
}

// The check of one row against its record as it stands; true when it changes it.
bool CheckRow(Check& k, Row& row, UserRecord& before, UserRecord& after) {
  size_t had = k.problems.count;
  Place(k, row);
  // A row of another user's data (an export made before a purge) is no edit.
  if (row.number >= 0 && !k.rules.byName && row.hasName) {
    UserRecord stored{};
    std::string name, why;
    if (CliReadUser(stored, row.number) && ToCp437(row.name, name, why) && FoldName(name) != FoldedName(stored) &&
        !k.rules.rename)
      k.problems.Add(row.line, "name",
                     "record " + std::to_string(row.number + 1) + " holds '" + NameOf(stored) + "', not '" +
                         row.name + "' (the base may have been purged since; --rename writes the new name)");
  }
  KeepOnly(k.rules, row);
  before = UserRecord{};
  if (row.number >= 0 && !CliReadUser(before, row.number)) {
    k.problems.Add(row.line, "", "record " + std::to_string(row.number + 1) + " could not be read");
    return false;
  }
  after = before;
  bool ok = true;
  Decode(row.cells, after, row.line, &k.problems, ok);
  if (k.problems.count != had) return false;
  bool fresh = row.number < 0;
  if (!fresh && std::memcmp(&before, &after, sizeof after) == 0) return false;
  std::string newKey = FoldedName(after);
  if (fresh || newKey != FoldedName(before)) {
    if (!fresh) --k.moved[FoldedName(before)];
    ++k.moved[newKey];
    k.given.push_back({row.line, newKey, NameOf(after)});
  }
  if (fresh) {
    ++k.added;
    k.preview += "new record (" + NameOf(after) + ")\n";
  } else {
    std::string d = ChangedFieldsText(before, after, row.number);
    if (d.empty()) return true;  // bytes no field shows
    ++k.changes;
    k.preview += "record " + std::to_string(row.number + 1) + " (" + NameOf(before) + "): " + d + "\n";
  }
  return true;
}

// Every name the rows give, against the base's names after the rows.
void CheckNames(Check& k) {
  if (k.rules.allowDuplicateNames) return;
  for (const NewName& n : k.given) {
    if (n.key.empty()) {
      k.problems.Add(n.line, "name", "an empty name (--allow-duplicate-names lets it be)");
      continue;
    }
    auto it = k.names.find(n.key);
    int holders = (it == k.names.end() ? 0 : int(it->second.size())) + k.moved[n.key];
    if (holders > 1)
      k.problems.Add(n.line, "name",
                     "another user is named '" + n.shown + "' too (--allow-duplicate-names lets it be)");
  }
}

int Refuse(const Check& k) {
  for (const std::string& p : k.problems.lines) CliFail(p, 0);
  if (k.problems.count > k.problems.lines.size())
    CliFail("and " + std::to_string(k.problems.count - k.problems.lines.size()) + " more", 0);
  return CliFail(
      std::string(k.command) + " refused: " + Counted(int(k.problems.count), "bad value") + "; nothing was written",
      ExitUsage);
}

// ---- storing rows ----

struct Store {
  const Row* row;
  bool online = false, failed = false;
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
  return true;
}

struct Written {
  int stored = 0, skipped = 0, status = ExitNormal;
};

void StoreOne(const Row& row, const UserRecord& after, Written& w) {
  std::string why;
  if (row.number < 0) {
    UserRecord r = after;
    if (!CliAppendUser(r, why)) w.status = CliFail("line " + std::to_string(row.line) + ": " + why, ExitFileError);
    else ++w.stored;
    return;
  }
  RefreshOnlineList();
  Store s{&row, false, false};
  int32_t n = CliUpdateUsers(row.number, 1, StoreRow, &s, why);
  if (n < 0 || !why.empty()) {
    // The host's notice names the record.
    w.status = CliFail(why.empty() ? "record " + std::to_string(row.number + 1) + ": the store failed" : why,
                       ExitFileError);
  } else if (s.online || s.failed) {
    ++w.skipped;
    UserRecord r{};
    CliReadUser(r, row.number);
    CliFail("record " + std::to_string(row.number + 1) + " (" + NameOf(r) + ") " +
                (s.online ? "is on line" : "was changed meanwhile") + ": skipped",
            0);
  } else {
    w.stored += n;
  }
}

int Finish(const Written& w) {
  if (w.status && w.stored == 0) std::printf("nothing was stored");
  else std::printf("%s written", Counted(w.stored, "record").c_str());
  if (w.skipped) std::printf(", %d skipped", w.skipped);
  if (w.status && w.stored) std::printf("; then the store failed: the rest were not written");
  std::printf("\n");
  if (w.status) return w.status;
  if (w.skipped) return w.stored ? ExitPartial : ExitRefused;
  return ExitNormal;
}

// ---- the command ----

bool ImportRules(const Arguments& a, Rules& rules, std::string& error) {
  rules.byName = a.Has("--by-name");
  rules.noAdd = a.Has("--no-add");
  rules.rename = a.Has("--rename");
  rules.allowDuplicateNames = a.Has("--allow-duplicate-names");
  if (!a.Has("--fields")) return true;
  std::vector<const Column*> columns;
  if (!ParseColumnList(a.Value("--fields"), columns, error)) return false;
  for (const Column* c : columns) {
    if (!c->field) {
      error = "--fields: 'record' finds the record; it is no field to write";
      return false;
    }
    rules.only.push_back(c->field);
  }
  return true;
}

// The file, or standard input kept in a scratch file so that it can be read twice.
bool OpenSource(const std::string& path, Source& s, std::string& error) {
  if (path != "-") {
    s.file = std::fopen(path.c_str(), "rb");
  } else {
    s.file = std::tmpfile();
    char piece[1 << 16];
    size_t got;
    while (s.file && (got = std::fread(piece, 1, sizeof piece, stdin)) > 0) std::fwrite(piece, 1, got, s.file);
  }
  if (!s.file) {
    error = "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

void Rewind(Source& s) {
  std::rewind(s.file);
  s.line = 0;
  if (s.csv) {
    std::string line;
    while (ReadLine(s, line) && Blank(line)) {
    }
    std::vector<std::string> header;
    std::string why;
    ParseCsvRecord(s, line, header, why);
  }
}

// The format of a file given none: JSON lines begin with a brace.
std::string SniffFormat(Source& s) {
  int c;
  std::string start;
  while ((c = std::fgetc(s.file)) != EOF && start.size() < 8) {
    start += char(c);
    if (!std::isspace(c) && static_cast<unsigned char>(c) < 0x80) break;
  }
  std::rewind(s.file);
  return !start.empty() && start.back() == '{' ? "jsonl" : "csv";
}

}  // namespace

int CliImport(const HostSettings& settings, const CliArgs& args) {
  Arguments a;
  if (int st = CommandArguments("import", args,
                                {{"--format", true},
                                 {"--by-name", false},
                                 {"--yes", false},
                                 {"--fields", true},
                                 {"--no-add", false},
                                 {"--rename", false},
                                 {"--allow-duplicate-names", false},
                                 {"--delimiter", true},
                                 {"--raw", false}},
                                false, a);
      st >= 0)
    return st;
  if (a.words.size() != 1) return CliFail("import takes one file (see torvex help import)", ExitUsage);
  std::string error;
  Check k{"import", {}, {}, {}, {}, {}, {}, 0, 0, {}};
  if (!ImportRules(a, k.rules, error)) return CliFail("import: " + error, ExitUsage);
  const std::string& path = a.words[0];
  Source s;
  if (!OpenSource(path, s, error)) return CliFail(error, ExitFileError);
  std::string format = a.Has("--format") ? a.Value("--format") : SniffFormat(s);
  if (format != "csv" && format != "jsonl")
    return CliFail("--format takes csv or jsonl, not '" + format + "'", ExitUsage);
  s.csv = format == "csv";
  s.raw = a.Has("--raw");
  if (a.Has("--delimiter")) {
    std::string d = a.Value("--delimiter") == "tab" ? "\t" : a.Value("--delimiter");
    if (d.size() != 1 || d == "\"") return CliFail("--delimiter takes one character, or tab", ExitUsage);
    s.delimiter = d[0];
  }
  if (s.csv && !ReadHeader(s, k.problems)) return CliFail(path + ": no header row", ExitUsage);
  if (s.looksSemicolon)
    return CliFail(path + " looks ';'-separated: give --delimiter ';' (or leave it out to have it found)",
                   ExitUsage);

  OpenBase base(settings);
  if (base.status) return base.status;
  k.names = IndexNames();
  Row row;
  UserRecord before, after;
  size_t rows = 0;
  for (size_t had = 0; NextRow(s, row, k.problems); had = k.problems.count) {
    ++rows;
    // A row that could not be read whole is not held against its record.
    k.changed.push_back(k.problems.count == had && CheckRow(k, row, before, after));
  }
  CheckNames(k);
  if (rows == 0 && k.problems.count == 0) return CliFail(path + " holds no rows", ExitNoMatch);
  if (k.problems.count) return Refuse(k);
  if (!a.Has("--yes")) {
    std::fputs(k.preview.c_str(), stdout);
    std::printf("%s would change, %d would be added; run again with --yes\n", Counted(k.changes, "record").c_str(),
                k.added);
    return k.changes + k.added ? ExitRefused : ExitNormal;
  }
  if (CliReadOnly()) return CliFail("the user base is open for reading only: nothing was written", ExitFileError);
  CliBeginEntry("import");
  Written w;
  Rewind(s);
  Problems ignored;
  for (size_t i = 0; w.status == ExitNormal && NextRow(s, row, ignored); ++i) {
    if (!k.changed[i]) continue;
    Place(k, row);
    KeepOnly(k.rules, row);
    after = UserRecord{};
    bool ok = true;
    if (row.number < 0) Decode(row.cells, after, row.line, nullptr, ok);
    StoreOne(row, after, w);
  }
  CliEndEntry();
  return Finish(w);
}

int CliSet(const HostSettings& s, const CliArgs& args) {
  Arguments a;
  if (int st = CommandArguments("set", args, {{"--allow-duplicate-names", false}}, false, a); st >= 0) return st;
  if (a.words.size() < 2) return CliFail("set takes RECORD FIELD=VALUE... (see torvex help set)", ExitUsage);
  Row row;
  for (size_t i = 1; i < a.words.size(); ++i) {
    size_t eq = a.words[i].find('=');
    if (eq == std::string::npos) return CliFail("set: '" + a.words[i] + "' is no FIELD=VALUE", ExitUsage);
    std::string name = a.words[i].substr(0, eq), why;
    const Column* c = ColumnOf(name, why);
    if (!c || !c->field)
      return CliFail("set: " + (why.empty() ? "'record' is the record's place, not a field" : why), ExitUsage);
    row.cells.push_back({c->field, a.words[i].substr(eq + 1), false, c->name});
  }
  OpenBase base(s);
  if (base.status) return base.status;
  int32_t number = 0;
  if (int status = ResolveRecord(a.words[0], number)) return status;
  row.record = std::to_string(number + 1);
  row.hasRecord = true;
  // A bad value says FIELD rather than a line.
  UserRecord before, after;
  if (!CliReadUser(before, number)) return CliFail("record " + a.words[0] + " could not be read", ExitFileError);
  after = before;
  for (const Cell& c : row.cells) {
    std::string why = DecodeField(c.text, false, *c.field, after);
    if (!why.empty()) return CliFail(std::string("set: ") + c.column + ": " + why, ExitUsage);
  }
  Check k{"set", {}, {}, {}, {}, {}, {}, 0, 0, {}};
  k.rules.rename = true;  // a name given is a new name
  k.rules.allowDuplicateNames = a.Has("--allow-duplicate-names");
  k.names = IndexNames();
  bool changes = CheckRow(k, row, before, after);
  CheckNames(k);
  if (k.problems.count) return Refuse(k);
  if (CliReadOnly()) return CliFail("the user base is open for reading only: nothing was written", ExitFileError);
  Written w;
  if (changes) {
    CliBeginEntry("set");
    StoreOne(row, after, w);
    CliEndEntry();
  }
  return Finish(w);
}
