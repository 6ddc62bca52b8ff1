// The commands that only read: list, show, find, online, export.
#include <cstdio>
#include <cstring>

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

std::vector<const Column*> DefaultListColumns() {
  std::vector<const Column*> c;
  for (const char* name : {"record", "name", "alias", "level", "last_date"}) c.push_back(FindColumn(name));
  return c;
}

std::vector<const Column*> AllColumns() {
  std::vector<const Column*> c;
  for (const Column& col : ExportColumns()) c.push_back(&col);
  return c;
}

// Writes the users who meet the filter; 2 when there were none.
int WriteSelected(RowWriter& w) {
  if (int status = ResolveSelectedRecords()) return status;
  int matched = 0;
  BeginRows(w);
  bool read = ForEachUser([&](const UserRecord& r, int32_t n) {
    if (!Selected(r, n)) return true;
    ++matched;
    WriteRow(w, r, n);
    return true;
  });
  EndRows(w);
  if (!read) return CliFail("the user base could not be read whole", ExitFileError);
  return matched ? ExitNormal : ExitNoMatch;
}

int Listing(const char* command, const HostSettings& s, const CliArgs& args, bool find) {
  Arguments a;
  if (int status =
          CommandArguments(command, args, {{"--fields", true}, {"--format", true}, {"--raw", false}}, !find, a);
      status >= 0)
    return status;
  std::string error;
  RowWriter w;
  if (!ParseOutputFormat(a.Value("--format"), w.format, error)) return CliFail(error, ExitUsage);
  w.raw = a.Has("--raw");
  w.columns = DefaultListColumns();
  if (a.Has("--fields") && !ParseColumnList(a.Value("--fields"), w.columns, error))
    return CliFail(error, ExitUsage);
  if (find) {
    if (a.words.size() != 1) return CliFail("find takes one text (see torvex help find)", ExitUsage);
    BuildFilter(Arguments{}, error);
    std::string text;
    if (!ToCp437(a.words[0], text, error)) return CliFail("find: " + error, ExitUsage);
    if (text.empty() || text.size() >= sizeof FilterCriteria.SearchText)
      return CliFail("find takes a text of 1 to " + std::to_string(SearchTextLimit) + " characters", ExitUsage);
    std::memcpy(FilterCriteria.SearchText, text.data(), text.size() + 1);
  } else if (!a.words.empty()) {
    return CliFail(std::string(command) + ": unexpected argument '" + a.words[0] + "'", ExitUsage);
  }
  OpenBase base(s);
  if (base.status) return base.status;
  return WriteSelected(w);
}

}  // namespace

int CliList(const HostSettings& s, const CliArgs& args) { return Listing("list", s, args, false); }
int CliFind(const HostSettings& s, const CliArgs& args) { return Listing("find", s, args, true); }

int CliExport(const HostSettings& s, const CliArgs& args) {
  Arguments a;
  if (int status = CommandArguments("export", args, {{"--format", true}, {"--raw", false}}, true, a); status >= 0)
    return status;
  std::string error;
  RowWriter w;
  w.raw = a.Has("--raw");
  if (!a.Has("--format") || a.Value("--format") == "table")
    return CliFail("export takes --format csv or --format jsonl", ExitUsage);
  if (!ParseOutputFormat(a.Value("--format"), w.format, error)) return CliFail(error, ExitUsage);
  if (!a.words.empty()) return CliFail("export: unexpected argument '" + a.words[0] + "'", ExitUsage);
  w.columns = AllColumns();
  OpenBase base(s);
  if (base.status) return base.status;
  return WriteSelected(w);
}

int CliShow(const HostSettings& s, const CliArgs& args) {
  Arguments a;
  if (int status =
          CommandArguments("show", args, {{"--format", true}, {"--raw", false}, {"--everything", false}}, false, a);
      status >= 0)
    return status;
  if (a.Has("--everything")) return ShowEverything(s, a);
  if (a.words.size() != 1) return CliFail("show takes one record (see torvex help show)", ExitUsage);
  std::string error;
  OutputFormat format;
  if (!ParseOutputFormat(a.Value("--format"), format, error)) return CliFail(error, ExitUsage);
  OpenBase base(s);
  if (base.status) return base.status;
  int32_t n = 0;
  if (int status = ResolveRecord(a.words[0], n)) return status;
  UserRecord r;
  if (!CliReadUser(r, n)) return CliFail("record " + a.words[0] + " could not be read", ExitFileError);
  if (format != OutputFormat::Table) {
    RowWriter w;
    w.format = format;
    w.columns = AllColumns();
    w.raw = a.Has("--raw");
    BeginRows(w);
    WriteRow(w, r, n);
    EndRows(w);
    return 0;
  }
  // One field a line, name and value.
  for (const Column& c : ExportColumns())
    std::printf("%-22s %s\n", c.name, TerminalSafe(EncodeField(r, n, c).text).c_str());
  return 0;
}

int CliOnline(const HostSettings& s, const CliArgs& args) {
  Arguments a;
  if (int status = CommandArguments("online", args, {}, false, a); status >= 0) return status;
  if (!a.words.empty()) return CliFail("online takes no arguments", ExitUsage);
  OpenBase base(s);
  if (base.status) return base.status;
  std::string path = SystemPath + "ONLINE.PRO";
  int handle = OpenDataFile(path.c_str(), ReadShared);
  std::string bytes(size_t(HostNumNodes()) * OnlineEntrySize, '\0');
  size_t got = handle ? ReadAt(handle, bytes.data(), bytes.size(), 0) : 0;
  if (handle) CloseDataFile(handle);
  // The records of the names on line, looked up once.
  std::vector<std::string> names;
  for (size_t at = 0; at + OnlineEntrySize <= got; at += OnlineEntrySize)
    names.emplace_back(bytes.data() + at, strnlen(bytes.data() + at, OnlineEntrySize));
  std::vector<int32_t> records(names.size(), -1);
  ForEachUser([&](const UserRecord& r, int32_t n) {
    std::string name = FieldText(r.Name);
    for (size_t i = 0; i < names.size(); ++i)
      if (records[i] < 0 && !name.empty() && SameText(name, names[i])) records[i] = n;
    return true;
  });
  int shown = 0;
  std::printf("NODE  RECORD  NAME\n");
  for (size_t i = 0; i < names.size(); ++i) {
    if (names[i].empty()) continue;
    ++shown;
    std::string record = records[i] < 0 ? "-" : std::to_string(records[i] + 1);
    std::printf("%4zu  %6s  %s\n", i + 1, record.c_str(),
                TerminalSafe(FromCp437(names[i].data(), names[i].size())).c_str());
  }
  return shown ? ExitNormal : ExitNoMatch;
}
