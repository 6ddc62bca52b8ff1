// The floor an export is held against: the same lines as `torvex export`
// (CSV or JSON lines, every field), written by one plain loop over the base
// read in 256 KB pieces, each value formatted straight into the output.
//
//   export_floor USERBASE.DAT csv|jsonl > FILE
#include <bit>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>

#include "cli/codec.h"
#include "host/term/cp437.h"
#include "record/fields.h"

namespace {

std::string utf8[256];  // each CP437 byte as UTF-8
// The formatters append to this one buffer; only main writes it to stdout and empties it.
std::string out;

// Needs the utf8 table filled first. The text ends at the first NUL or at size, so a field that
// fills its whole width needs no terminator.
void Text(const char* p, size_t size, bool json) {
  size_t n = strnlen(p, size);
  if (json) {
    out += '"';
    for (size_t i = 0; i < n; ++i) {
      unsigned char c = static_cast<unsigned char>(p[i]);
      const std::string& u = utf8[c];
      if (u.size() == 1 && (u[0] == '"' || u[0] == '\\')) out += '\\', out += u[0];
      else if (u.size() == 1 && static_cast<unsigned char>(u[0]) < 0x20) {
        char esc[8];
        const char* shortForm = u[0] == '\b'   ? "\\b"
                                : u[0] == '\f' ? "\\f"
                                : u[0] == '\n' ? "\\n"
                                : u[0] == '\r' ? "\\r"
                                : u[0] == '\t' ? "\\t"
                                               : nullptr;
        if (!shortForm) std::snprintf(esc, sizeof esc, "\\u%04x", unsigned(u[0]));
        out += shortForm ? shortForm : esc;
      } else out += u;
    }
    out += '"';
    return;
  }
  // The cell is built apart from the output because its opening quote depends on whether a comma,
  // quote or line break occurs anywhere in it.
  std::string cell;
  for (size_t i = 0; i < n; ++i) cell += utf8[static_cast<unsigned char>(p[i])];
  if (cell.find_first_of(",\"\r\n") == std::string::npos) {
    out += cell;
    return;
  }
  out += '"';
  for (char c : cell) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

void Number(int64_t v) {
  // The longest int64_t takes 20 characters with its sign, so to_chars cannot run out of room
  // here.
  char text[24];
  auto end = std::to_chars(text, text + sizeof text, v).ptr;
  out.append(text, size_t(end - text));
}

// Keeps the last two decimal digits, zero-padded: 7 gives 07, and 123 would give 23.
void Two(int v) {
  out += char('0' + v / 10 % 10);
  out += char('0' + v % 10);
}

// One value, formatted straight into the output; the names of named values
// and user flags are the program's tables, looked up once a column.
void Field(const UserRecord& r, int32_t n, const Column& c, const NamedValues* names, bool json) {
  if (json) out += '"', out += c.name, out += "\":";
  // A column without a record field is the record number, counted from 1 while n counts from 0.
  if (!c.field) return Number(n + 1);
  const RecordField& f = *c.field;
  const char* p = reinterpret_cast<const char*>(&r) + f.offset;
  auto quote = [&] {
    if (json) out += '"';
  };
  switch (f.kind) {
    case FieldKind::Text: Text(p, f.size, json); return;
    case FieldKind::Unsigned:
    case FieldKind::Signed: {
      // Starting from zero leaves the bytes above a narrow field clear; copying into the low end
      // relies on a little-endian machine.
      uint64_t u = 0;
      std::memcpy(&u, p, f.size);
      int64_t v = int64_t(u);
      // Sign extension by hand: a two-byte 0xFFFE reads as 65534, its top bit is set, and 65534 -
      // 65536 gives -2.
      if (f.kind == FieldKind::Signed && (u >> (f.size * 8 - 1)) & 1) v = int64_t(u) - (int64_t(1) << (f.size * 8));
      if (names && v < names->count) {
        quote(), out += names->names[v], quote();
        return;
      }
      return Number(v);
    }
    case FieldKind::Date: {
      RecordDate d;
      std::memcpy(&d, p, sizeof d);
      // An all-zero date means no date: null in JSON, an empty cell in CSV.
      if (!d.Day && !d.Month && !d.Year) {
        if (json) out += "null";
        return;
      }
      quote();
      // Year is an offset from 1900, so 96 is written as 1996.
      Number(1900 + d.Year);
      out += '-', Two(d.Month), out += '-', Two(d.Day);
      quote();
      return;
    }
    case FieldKind::Time: {
      RecordTime t;
      std::memcpy(&t, p, sizeof t);
      quote(), Two(t.Hour), out += ':', Two(t.Minute), out += ':', Two(t.Second), quote();
      return;
    }
    case FieldKind::Flags: {
      uint32_t flags;
      std::memcpy(&flags, p, sizeof flags);
      // Only user_flags is written as a list of words; other flag fields become 32 characters, a
      // letter for a set flag and a dash for a clear one.
      if (std::strcmp(f.name, "user_flags") != 0) {
        quote();
        for (int k = 1; k <= 32; ++k) out += flags & FlagBit(k) ? FlagLetter(k) : '-';
        quote();
        return;
      }
      out += json ? "[" : "";
      bool several = std::popcount(flags) > 1 && !json;  // a CSV cell with commas is quoted
      if (several) out += '"';
      bool first = true;
      for (int k = 0; k < 32; ++k) {
        if (!(flags & (1u << k))) continue;
        if (!first) out += ',';
        first = false;
        quote();
        // Bits past the 21 named ones are still written, by number, such as bit21. With no bit set
        // the result is [] in JSON and an empty cell in CSV.
        if (k < 21) out += UserFlagNames[k].word;
        else out += "bit", Number(k);
        quote();
      }
      out += json ? "]" : several ? "\"" : "";
      return;
    }
    case FieldKind::Bytes: return;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 1;
  bool json = std::strcmp(argv[2], "jsonl") == 0;
  for (int c = 0; c < 256; ++c) {
    char b = static_cast<char>(c);
    Cp437ToUtf8(&b, 1, utf8[c]);
  }
  FILE* f = std::fopen(argv[1], "rb");
  if (!f) return 1;
  const std::vector<Column>& columns = ExportColumns();
  std::vector<const NamedValues*> names;
  // Runs parallel to columns, so both are indexed by the same i below.
  for (const Column& c : columns) names.push_back(c.field ? FieldNames(*c.field) : nullptr);
  if (!json) {
    for (size_t i = 0; i < columns.size(); ++i) out += (i ? "," : ""), out += columns[i].name;
    out += "\r\n";
  }
  // Static keeps the 256 KB off the stack. fread counts whole records, so a partial record at the
  // end of the file is not written.
  static UserRecord piece[256 * 1024 / UserRecordSize];
  // Runs on across pieces, so numbering does not restart with each read.
  int32_t n = 0;
  for (size_t got; (got = std::fread(piece, UserRecordSize, std::size(piece), f)) > 0;) {
    for (size_t k = 0; k < got; ++k, ++n) {
      if (json) out += '{';
      for (size_t i = 0; i < columns.size(); ++i) {
        if (i) out += ',';
        Field(piece[k], n, columns[i], names[i], json);
      }
      out += json ? "}\n" : "\r\n";
      // Checked after each whole record; clearing normally keeps the capacity, so the buffer soon
      // stops growing.
      if (out.size() > (1 << 16)) std::fwrite(out.data(), 1, out.size(), stdout), out.clear();
    }
  }
  // Writes what is left below the 64 KB threshold.
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}
