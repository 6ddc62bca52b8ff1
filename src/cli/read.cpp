// The commands that only read: list, show, find, online, export.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>

#include "cli/codec.h"
#include "cli/common.h"
#include "cli/journal_view.h"
#include "cli/output.h"
#include "formats/online.h"
#include "global/global.h"
#include "host/services/services.h"
#include "host/store/files.h"
#include "record/datafile.h"
#include "record/find.h"
#include "record/guard.h"

namespace {

// Each name must be one FindColumn knows: the pointers go unchecked into the writer, which reads
// the column names through them.
std::vector<const Column*> DefaultListColumns() {
  std::vector<const Column*> c;
  for (const char* name : {"record", "name", "alias", "level", "last_date"}) c.push_back(FindColumn(name));
  return c;
}

// The pointers lead into the container ExportColumns returns, so it must outlive every writer
// given this list.
std::vector<const Column*> AllColumns() {
  std::vector<const Column*> c;
  for (const Column& col : ExportColumns()) c.push_back(&col);
  return c;
}

// A --sort key of one user: numbers by value, the rest as text, either case.
struct SortKey {
  // Picks which of the other two members is compared; the unused one stays 0 or empty.
  bool number;
  int64_t value;
  std::string text;
  bool operator<(const SortKey& o) const { return number ? value < o.value : text < o.text; }
};

// Numbers are compared by value so that 9 sorts before 10, which as text would come after it.
// stoll throws on text that does not begin with a number, so EncodeField must set number only with
// digits in the text.
SortKey KeyOf(const UserRecord& r, int32_t n, const Column& c) {
  FieldValue v = EncodeField(r, n, c);
  if (v.number) return {true, std::stoll(v.text), {}};
  std::string text = v.text;
  // The cast is needed because tolower is undefined for a negative char, which a byte of an
  // accented letter can be.
  for (char& ch : text) ch = char(std::tolower(static_cast<unsigned char>(ch)));
  return {false, 0, text};
}

// Writes the users who meet the filter, in the base's order or sorted by
// the columns given; 2 when there were none.
int WriteSelected(RowWriter& w, const std::vector<const Column*>& sort = {}) {
  if (int status = ResolveSelectedRecords()) return status;
  int matched = 0;
  // Only the keys and the record number are kept for sorting, not the whole record; the records
  // are read again once their order is known.
  std::vector<std::pair<std::vector<SortKey>, int32_t>> order;
  BeginRows(w);
  bool read = ForEachUser([&](const UserRecord& r, int32_t n) {
    if (!Selected(r, n)) return true;
    ++matched;
    // Without a sort the row goes out during the pass itself, and order stays empty, so the
    // sorting and the second loop below do nothing.
    if (sort.empty()) {
      WriteRow(w, r, n);
      return true;
    }
    std::vector<SortKey> keys;
    for (const Column* c : sort) keys.push_back(KeyOf(r, n, *c));
    order.emplace_back(std::move(keys), n);
    return true;
  });
  // Key vectors compare column by column: with level,name the keys (10, "bob"), (10, "carl"), (20,
  // "al") stand in that order, the name deciding only between equal levels. Users equal in every
  // key keep the base's order, since the sort is stable and the record number is not compared.
  std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [keys, n] : order) {
    UserRecord r;
    // A failure here returns before EndRows, so a table is not printed at all and rows still in
    // w.out are lost; CSV or JSON pieces that WriteRow has already flushed stay written.
    if (!CliReadUser(r, n)) return CliFail("the user base could not be read whole", ExitFileError);
    WriteRow(w, r, n);
  }
  // Runs even when the pass broke off or matched nobody: the rows gathered so far, or a bare
  // header, still reach stdout, and the exit status tells the cases apart.
  EndRows(w);
  if (!read) return CliFail("the user base could not be read whole", ExitFileError);
  return matched ? ExitNormal : ExitNoMatch;
}

// --fields and --sort: columns by name; false after the line on stderr.
bool ColumnOptions(const Arguments& a, std::vector<const Column*>& columns, std::vector<const Column*>& sort) {
  std::string error;
  // CliFail is called for its message alone; the comma operator drops its result and returns
  // false. Without --fields the caller's default columns stay as they are.
  if (a.Has("--fields") && !ParseColumnList(a.Value("--fields"), columns, error)) return CliFail(error, 0), false;
  // ParseColumnList words its error for --fields, so the part before the first colon is swapped:
  // "--fields: 'x' is no field" becomes "--sort: 'x' is no field". Its message must therefore keep
  // a colon after the option.
  if (a.Has("--sort") && !ParseColumnList(a.Value("--sort"), sort, error))
    return CliFail("--sort" + error.substr(error.find(':')), 0), false;
  return true;
}

int Listing(const char* command, const HostSettings& s, const CliArgs& args, bool find) {
  Arguments a;
  // A status of 0 or more ends the command here; a negative one means the arguments were taken and
  // the run goes on.
  if (int status = CommandArguments(
          command, args, {{"--fields", true}, {"--format", true}, {"--sort", true}, {"--raw", false}}, !find, a);
      status >= 0)
    return status;
  std::string error;
  RowWriter w;
  if (!ParseOutputFormat(a.Value("--format"), w.format, error)) return CliFail(error, ExitUsage);
  w.raw = a.Has("--raw");
  w.columns = DefaultListColumns();
  std::vector<const Column*> sort;
  if (!ColumnOptions(a, w.columns, sort)) return ExitUsage;
  if (find) {
    if (a.words.size() != 1) return CliFail("find takes one text (see torvex help find)", ExitUsage);
    // The filter is built from no options before the search text is put into FilterCriteria, so
    // WriteSelected can serve find and list alike.
    BuildFilter(Arguments{}, error);
    std::string text;
    if (!ToCp437(a.words[0], text, error)) return CliFail("find: " + error, ExitUsage);
    // The length is that of the CP437 bytes, not of the UTF-8 typed: "José" counts 4, not 5.
    // Refusing a size equal to the array's leaves room for the closing NUL, which the copy below
    // takes along with its + 1.
    if (text.empty() || text.size() >= sizeof FilterCriteria.SearchText)
      return CliFail("find takes a text of 1 to " + std::to_string(SearchTextLimit) + " characters", ExitUsage);
    std::memcpy(FilterCriteria.SearchText, text.data(), text.size() + 1);
  } else if (!a.words.empty()) {
    return CliFail(std::string(command) + ": unexpected argument '" + a.words[0] + "'", ExitUsage);
  }
  OpenBase base(s);
  if (base.status) return base.status;
  return WriteSelected(w, sort);
}

}  // namespace

int CliList(const HostSettings& s, const CliArgs& args) { return Listing("list", s, args, false); }
int CliFind(const HostSettings& s, const CliArgs& args) { return Listing("find", s, args, true); }

int CliExport(const HostSettings& s, const CliArgs& args) {
  Arguments a;
  if (int status = CommandArguments(
          "export", args, {{"--format", true}, {"--fields", true}, {"--sort", true}, {"--raw", false}}, true, a);
      status >= 0)
    return status;
  std::string error;
  RowWriter w;
  w.raw = a.Has("--raw");
  if (a.Value("--format") == "table") return CliFail("export takes --format csv or --format jsonl", ExitUsage);
  // Every field, as CSV unless asked otherwise: a file, on a terminal too.
  if (!ParseOutputFormat(a.Has("--format") ? a.Value("--format") : "csv", w.format, error))
    return CliFail(error, ExitUsage);
  if (!a.words.empty()) return CliFail("export: unexpected argument '" + a.words[0] + "'", ExitUsage);
  // Set before ColumnOptions, which replaces the list only when --fields is given.
  w.columns = AllColumns();
  std::vector<const Column*> sort;
  if (!ColumnOptions(a, w.columns, sort)) return ExitUsage;
  OpenBase base(s);
  if (base.status) return base.status;
  return WriteSelected(w, sort);
}

int CliShow(const HostSettings& s, const CliArgs& args) {
  Arguments a;
  if (int status = CommandArguments(
          "show", args, {{"--format", true}, {"--fields", true}, {"--raw", false}, {"--everything", false}}, false,
          a);
      status >= 0)
    return status;
  if (a.words.size() != 1) return CliFail("show takes one record (see torvex help show)", ExitUsage);
  bool everything = a.Has("--everything");
  std::string error;
  OutputFormat format;
  if (everything && a.Has("--format") && a.Value("--format") != "jsonl")
    return CliFail("show --everything writes JSON lines: --format jsonl or none", ExitUsage);
  // With --everything the format stays unset; that path returns through ShowEverything before
  // anything reads it.
  if (!everything && !ParseOutputFormat(a.Value("--format"), format, error)) return CliFail(error, ExitUsage);
  OpenBase base(s);
  if (base.status) return base.status;
  int32_t n = 0;
  if (int status = ResolveRecord(a.words[0], n)) return status;
  UserRecord r;
  if (!CliReadUser(r, n)) return CliFail("record " + a.words[0] + " could not be read", ExitFileError);
  if (everything) return ShowEverything(s, n, r);
  // ColumnOptions wants a sort list too; show does not offer --sort, so none stays empty.
  std::vector<const Column*> columns = AllColumns(), none;
  if (!ColumnOptions(a, columns, none)) return ExitUsage;
  if (format != OutputFormat::Table) {
    RowWriter w;
    w.format = format;
    w.columns = columns;
    w.raw = a.Has("--raw");
    BeginRows(w);
    WriteRow(w, r, n);
    EndRows(w);
    return 0;
  }
  // One field a line, name and value.
  for (const Column* c : columns)
    std::printf("%-22s %s\n", c->name, TerminalSafe(EncodeField(r, n, *c).text).c_str());
  return 0;
}

int CliOnline(const HostSettings& s, const CliArgs& args) {
  Arguments a;
  if (int status = CommandArguments("online", args, {{"--format", true}}, false, a); status >= 0) return status;
  if (!a.words.empty()) return CliFail("online takes no arguments", ExitUsage);
  OutputFormat format;
  std::string error;
  // A table unless asked otherwise, on a terminal or not.
  if (!ParseOutputFormat(a.Has("--format") ? a.Value("--format") : "table", format, error))
    return CliFail(error, ExitUsage);
  OpenBase base(s);
  if (base.status) return base.status;
  std::string path = SystemPath + "ONLINE.PRO";
  int handle = OpenDataFile(path.c_str(), ReadShared);
  // One entry for each node, in node order: the entry at index i belongs to node i + 1.
  std::string bytes(size_t(HostNumNodes()) * OnlineEntrySize, '\0');
  // A file that cannot be opened counts as 0 bytes, so no names follow and the command ends as it
  // does with nobody on line.
  size_t got = handle ? ReadAt(handle, bytes.data(), bytes.size(), 0) : 0;
  if (handle) CloseDataFile(handle);
  // The records of the names on line, looked up once.
  std::vector<std::string> names;
  // Only whole entries count: if an entry had 10 bytes and 25 were read, those at 0 and 10 would
  // be taken and the last 5 bytes left. A name ends at its NUL or fills the entry.
  for (size_t at = 0; at + OnlineEntrySize <= got; at += OnlineEntrySize)
    names.emplace_back(bytes.data() + at, strnlen(bytes.data() + at, OnlineEntrySize));
  std::vector<int32_t> records(names.size(), -1);
  ForEachUser([&](const UserRecord& r, int32_t n) {
    std::string name = FieldText(r.Name);
    // One pass serves all nodes. The first record with a matching name wins, as a place already
    // found is not overwritten, and the same name on two nodes gets its record on both.
    for (size_t i = 0; i < names.size(); ++i)
      if (records[i] < 0 && !name.empty() && SameText(name, names[i])) records[i] = n;
    return true;
  });
  int shown = 0;
  if (format == OutputFormat::Table) std::printf("NODE  RECORD  NAME\n");
  if (format == OutputFormat::Csv) std::printf("node,record,name\r\n");
  for (size_t i = 0; i < names.size(); ++i) {
    // Skipped entries still count towards the node number: with the first empty and the second in
    // use, node 2 is printed.
    if (names[i].empty()) continue;
    ++shown;
    // Records count from 0 inside and from 1 for people, so 6 is shown as 7. A name without a
    // record gives "-" in the table, an empty CSV field and null in JSON.
    std::string record = records[i] < 0 ? "" : std::to_string(records[i] + 1);
    std::string name = FromCp437(names[i].data(), names[i].size()), line;
    // A caller writes his own name: on a terminal it never acts.
    if (format == OutputFormat::Table || isatty(STDOUT_FILENO)) name = TerminalSafe(name);
    switch (format) {
      case OutputFormat::Table:
        std::printf("%4zu  %6s  %s\n", i + 1, record.empty() ? "-" : record.c_str(), name.c_str());
        break;
      case OutputFormat::Csv:
        line = std::to_string(i + 1) + "," + record + ",";
        AppendCsvField(line, name);
        std::printf("%s\r\n", line.c_str());
        break;
      // The replace handler puts U+FFFD for bytes that are not valid UTF-8, where dump would
      // otherwise throw.
      case OutputFormat::Jsonl:
        std::printf("{\"node\":%zu,\"record\":%s,\"name\":%s}\n", i + 1, record.empty() ? "null" : record.c_str(),
                    nlohmann::json(name).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
        break;
    }
  }
  return shown ? ExitNormal : ExitNoMatch;
}
