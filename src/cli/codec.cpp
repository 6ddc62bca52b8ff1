/*
 * Turns the fields of a stored user record into text and text back into the record's bytes. The
 * field table drives both ways: AppendField picks the written form by the field's kind,
 * EncodeField wraps it with its shape, and DecodeField parses the same form and stores it. Parsers
 * report failure through an error text, and DecodeField returns that text, empty meaning success;
 * it writes to the record only once the whole value has parsed. The column and name tables are
 * built on first use and then kept, so pointers into them stay valid.
 */
#include "cli/codec.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>

#include "host/term/cp437.h"

namespace {

const char* Bytes(const UserRecord& r, const RecordField& f) {
  return reinterpret_cast<const char*>(&r) + f.offset;
}
char* Bytes(UserRecord& r, const RecordField& f) { return reinterpret_cast<char*>(&r) + f.offset; }

// Among the Flags fields user_flags alone is written as words; the others go out as letters by
// place. Reading and writing both ask here, so the two forms cannot drift apart.
bool IsAccessFlags(const RecordField& f) {
  return f.kind == FieldKind::Flags && std::strcmp(f.name, "user_flags") != 0;
}

// Copies size bytes into the low end of a zeroed 64-bit number, which gives the value on a
// little-endian machine. size may not exceed 8.
uint64_t LoadUnsigned(const char* p, size_t size) {
  uint64_t v = 0;
  std::memcpy(&v, p, size);
  return v;
}

// Extends the sign by hand: two bytes holding 65534 have the sign bit 32768 set, so the result is
// 65534 - 65536 = -2.
int64_t LoadSigned(const char* p, size_t size) {
  uint64_t v = LoadUnsigned(p, size);
  uint64_t sign = uint64_t(1) << (size * 8 - 1);
  return (v & sign) ? int64_t(v) - int64_t(sign << 1) : int64_t(v);
}

// to_chars writes no terminating zero, so the length comes from the returned pointer. 24 bytes
// hold the longest 64-bit number, 20 characters. Callers cast to choose between the two overloads.
void AppendNumber(std::string& out, uint64_t n) {
  char text[24];
  out.append(text, size_t(std::to_chars(text, text + sizeof text, n).ptr - text));
}

void AppendNumber(std::string& out, int64_t n) {
  char text[24];
  out.append(text, size_t(std::to_chars(text, text + sizeof text, n).ptr - text));
}

// As printf's %02d.
void AppendTwoDigits(std::string& out, unsigned n) {
  if (n < 10) out += '0';
  AppendNumber(out, uint64_t(n));
}

void AppendIsoDate(std::string& out, const RecordDate& d) {
  AppendNumber(out, uint64_t(1900 + d.Year));
  out += '-';
  AppendTwoDigits(out, d.Month);
  out += '-';
  AppendTwoDigits(out, d.Day);
}

void AppendTime(std::string& out, const RecordTime& t) {
  AppendTwoDigits(out, t.Hour);
  out += ':';
  AppendTwoDigits(out, t.Minute);
  out += ':';
  AppendTwoDigits(out, t.Second);
}

// Always 32 characters, one place for each flag, with '-' where it is off. ParseFlagLetters
// recognises this form by its length.
void AppendFlagLetters(std::string& out, uint32_t flags) {
  char text[32];
  for (int n = 1; n <= 32; ++n) text[n - 1] = flags & FlagBit(n) ? FlagLetter(n) : '-';
  out.append(text, sizeof text);
}

// Words joined by commas, lowest bit first. Bits from 21 up have no word and go out as their
// number, such as bit25, so that ParseUserFlags can restore them; no flags at all gives an empty
// text.
void AppendUserFlags(std::string& out, uint32_t flags) {
  bool first = true;
  for (int n = 0; n < 32; ++n) {
    if (!(flags & (1u << n))) continue;
    if (!first) out += ',';
    first = false;
    if (n < 21) {
      out += UserFlagNames[n].word;
    } else {
      out += "bit";
      AppendNumber(out, uint64_t(n));
    }
  }
}

// Digits only, with one leading '-' where allowSign permits it; an empty text or a lone '-' fails.
// value is also overwritten when the number is out of range, so use it only on true.
bool ParseInteger(const std::string& text, bool allowSign, int64_t low, int64_t high, int64_t& value) {
  size_t at = allowSign && !text.empty() && text[0] == '-' ? 1 : 0;
  // Eleven characters are enough for -2147483648, and the limit keeps stoll from overflowing and
  // throwing.
  if (text.size() <= at || text.size() > 11 || text.find_first_not_of("0123456789", at) != std::string::npos)
    return false;
  value = std::stoll(text);
  return value >= low && value <= high;
}

// The fields whose values the screens name; a value beyond the names (another
// program's) goes out as its number and comes back unchanged.
struct NamedField {
  const char* field;
  const char* const* names;
  int count;
};
constexpr const char* RipFontNames[2] = {"Small", "Large"};
// clang-format off
constexpr NamedField NamedFields[] = {
    {"sex", SexNames, 3},
    {"date_format", DateFormatNames, 3},
    {"log_level", LogLevelNames, 4},
    {"check_mail", LoginCheckNames, 3},
    {"check_new_files", LoginCheckNames, 3},
    {"rip_font", RipFontNames, 2},
};
// clang-format on

bool SameWord(const std::string& a, const char* b) {
  // Equal lengths are settled first, so the loop can index b without passing its end.
  if (a.size() != std::strlen(b)) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

}  // namespace

namespace {

// Finds the names by the field's name. The result points into a static array, so it outlives the
// call; null means that the field's values have no names.
const NamedValues* FindNames(const RecordField& f) {
  static NamedValues found[std::size(NamedFields)];
  for (size_t i = 0; i < std::size(NamedFields); ++i)
    if (std::strcmp(f.name, NamedFields[i].field) == 0) {
      found[i] = {NamedFields[i].names, NamedFields[i].count};
      return &found[i];
    }
  return nullptr;
}

}  // namespace

const NamedValues* FieldNames(const RecordField& f) {
  // Looked up once a field: an export asks it of every number of every user.
  static const std::vector<const NamedValues*> byField = [] {
    std::vector<const NamedValues*> names;
    for (size_t i = 0; i < RecordFieldCount; ++i) names.push_back(FindNames(RecordFields[i]));
    return names;
  }();
  // f may be a copy outside the table, and only std::less orders unrelated pointers reliably. A
  // field outside the table is looked up by name instead.
  std::less<const RecordField*> before;
  if (!before(&f, RecordFields) && before(&f, RecordFields + RecordFieldCount))
    return byField[size_t(&f - RecordFields)];
  return FindNames(f);
}

// Holds in both directions: ExportColumns leaves these fields out, and DecodeField refuses to set
// them.
bool Exportable(const RecordField& f) { return f.kind != FieldKind::Bytes && std::strcmp(f.name, "password") != 0; }

const std::vector<Column>& ExportColumns() {
  static const std::vector<Column> columns = [] {
    std::vector<Column> c{{"record", nullptr}};
    for (size_t i = 0; i < RecordFieldCount; ++i)
      if (Exportable(RecordFields[i])) c.push_back({RecordFields[i].name, &RecordFields[i]});
    return c;
  }();
  return columns;
}

// Searches every field, also those that Exportable refuses, so finding a column does not mean that
// its value may be exported. Null when the name is unknown.
const Column* FindColumn(const std::string& name) {
  static const std::vector<Column> all = [] {
    std::vector<Column> c{{"record", nullptr}};
    for (size_t i = 0; i < RecordFieldCount; ++i) c.push_back({RecordFields[i].name, &RecordFields[i]});
    return c;
  }();
  for (const Column& c : all)
    if (name == c.name) return &c;
  return nullptr;
}

std::string FromCp437(const char* bytes, size_t count) {
  std::string out;
  Cp437ToUtf8(bytes, count, out);
  return out;
}

// Converts one character at a time and stops at the first that fails; out then holds the part
// converted so far. The bytes C3 A9, for example, are U+00E9 and become a single CP437 byte.
bool ToCp437(const std::string& utf8, std::string& out, std::string& error) {
  out.clear();
  for (size_t i = 0; i < utf8.size();) {
    uint8_t lead = static_cast<uint8_t>(utf8[i]);
    int length = lead < 0x80 ? 1 : Utf8Length(lead);
    // Stays -1 when the lead byte is invalid, the sequence runs past the end, or a following byte
    // is not of the form 10xxxxxx.
    int32_t value = -1;
    if (length == 1) value = lead;
    else if (length && i + size_t(length) <= utf8.size()) {
      bool continued = true;
      for (int k = 1; k < length; ++k) continued = continued && (uint8_t(utf8[i + size_t(k)]) & 0xC0) == 0x80;
      if (continued) value = Utf8Value(std::string_view(utf8).substr(i, size_t(length)));
    }
    if (value < 0) {
      error = "not UTF-8";
      return false;
    }
    // A zero character is refused, because a zero byte ends a text inside the record and would cut
    // off what follows it.
    int byte = value == 0 ? -1 : Cp437FromUnicode(static_cast<char32_t>(value));
    if (byte < 0) {
      char code[16];
      std::snprintf(code, sizeof code, "U+%04X", unsigned(value));
      error = std::string("the character ") + code + " is not in CP437";
      return false;
    }
    out += static_cast<char>(byte);
    i += size_t(length);
  }
  return true;
}

bool ValidDate(const RecordDate& d) {
  static const int days[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month is checked before it indexes days. February passes with 29 here and the leap year
  // rule below decides: 1900 has no such day, 2000 has.
  if (d.Month < 1 || d.Month > 12 || d.Day < 1 || d.Day > days[d.Month - 1]) return false;
  int year = 1900 + d.Year;
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return !(d.Month == 2 && d.Day == 29 && !leap);
}

std::string IsoDate(const RecordDate& d) {
  std::string text;
  if (d.Day != 0 || d.Month != 0 || d.Year != 0) AppendIsoDate(text, d);
  return text;
}

// An empty text is the zero date, the counterpart of IsoDate. On a day such as 2023-02-29 the
// ranges pass and ValidDate refuses, by which time date has already been overwritten.
bool ParseIsoDate(const std::string& text, RecordDate& date, std::string& error) {
  if (text.empty()) {
    date = RecordDate{0, 0, 0};
    return true;
  }
  int64_t y = 0, m = 0, d = 0;
  // The shape is tested first, so that the substr calls below stay within the text.
  bool shape = text.size() == 10 && text[4] == '-' && text[7] == '-';
  if (!shape || !ParseInteger(text.substr(0, 4), false, 1900, 2155, y) ||
      !ParseInteger(text.substr(5, 2), false, 1, 12, m) || !ParseInteger(text.substr(8, 2), false, 1, 31, d)) {
    error = "'" + text + "' is no date YYYY-MM-DD from 1900-01-01 to 2155-12-31";
    return false;
  }
  // The year is kept as a byte counted from 1900, hence the range up to 2155: 2026 is stored as
  // 126.
  date = RecordDate{uint8_t(d), uint8_t(m), uint8_t(y - 1900)};
  if (!ValidDate(date)) {
    error = "'" + text + "' is no day of the calendar";
    return false;
  }
  return true;
}

bool ParseFlagLetters(const std::string& text, uint32_t& flags, std::string& error) {
  flags = 0;
  // A text of 32 characters is read by place only if each one is '-' or the very letter of its
  // place. Otherwise it is a loose list such as "ACc", where case, order and repeats do not
  // matter.
  bool positional = text.size() == 32;
  for (size_t i = 0; positional && i < 32; ++i) positional = text[i] == '-' || text[i] == FlagLetter(int(i) + 1);
  if (positional) {
    for (int n = 1; n <= 32; ++n)
      if (text[size_t(n - 1)] != '-') flags |= FlagBit(n);
    return true;
  }
  for (char c : text) {
    int n = FlagNumber(c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c);
    if (n == 0) {
      error = "'" + text + "' holds '" + std::string(1, c) + "', which is no flag (A-Z, 1-6)";
      return false;
    }
    flags |= FlagBit(n);
  }
  return true;
}

// An empty text clears every flag and a comma at the end is accepted. Words must match exactly in
// case; bit0 to bit31 work too, also for bits that have a word.
bool ParseUserFlags(const std::string& text, uint32_t& mask, std::string& error) {
  mask = 0;
  size_t at = 0;
  while (at < text.size()) {
    size_t comma = text.find(',', at);
    std::string word = text.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
    at = comma == std::string::npos ? text.size() : comma + 1;
    int bit = -1;
    for (int n = 0; n < 21; ++n)
      if (word == UserFlagNames[n].word) bit = n;
    int64_t v = 0;
    if (bit < 0 && word.rfind("bit", 0) == 0 && ParseInteger(word.substr(3), false, 0, 31, v)) bit = int(v);
    if (bit < 0) {
      error = "'" + word + "' is no user flag (see torvex help fields)";
      return false;
    }
    mask |= 1u << bit;
  }
  return true;
}

// Appends to out without clearing it, and the returned shape tells the caller how to present the
// value. A column without a field is the record number, shown counting from 1 while position
// counts from 0.
ValueShape AppendField(std::string& out, const UserRecord& r, int32_t position, const Column& c) {
  if (!c.field) {
    AppendNumber(out, int64_t(position) + 1);
    return ValueShape::Number;
  }
  const RecordField& f = *c.field;
  const char* p = Bytes(r, f);
  switch (f.kind) {
    // A text that fills its field has no terminating zero, so the field's size bounds the search.
    case FieldKind::Text: Cp437ToUtf8(p, strnlen(p, f.size), out); return ValueShape::Text;
    case FieldKind::Unsigned: {
      uint64_t n = LoadUnsigned(p, f.size);
      const NamedValues* names = FieldNames(f);
      if (names && n < uint64_t(names->count)) {
        out += names->names[n];
        return ValueShape::Text;
      }
      AppendNumber(out, n);
      return ValueShape::Number;
    }
    case FieldKind::Signed: AppendNumber(out, LoadSigned(p, f.size)); return ValueShape::Number;
    case FieldKind::Date: {
      RecordDate d = LoadField<RecordDate>(p);
      // Nothing is appended for the zero date; the Null shape alone tells it from an empty text.
      if (d.Day == 0 && d.Month == 0 && d.Year == 0) return ValueShape::Null;
      AppendIsoDate(out, d);
      return ValueShape::Text;
    }
    case FieldKind::Time: AppendTime(out, LoadField<RecordTime>(p)); return ValueShape::Text;
    case FieldKind::Flags:
      if (IsAccessFlags(f)) {
        AppendFlagLetters(out, LoadField<uint32_t>(p));
        return ValueShape::Text;
      }
      AppendUserFlags(out, LoadField<uint32_t>(p));
      return ValueShape::List;
    case FieldKind::Bytes: break;
  }
  return ValueShape::Text;
}

FieldValue EncodeField(const UserRecord& r, int32_t position, const Column& c) {
  FieldValue v;
  ValueShape shape = AppendField(v.text, r, position, c);
  v.null = shape == ValueShape::Null;
  v.number = shape == ValueShape::Number;
  v.list = shape == ValueShape::List;
  return v;
}

std::string DecodeField(const std::string& text, bool null, const RecordField& f, UserRecord& r) {
  if (!Exportable(f))
    return f.kind == FieldKind::Bytes ? "is not a field that can be set"
                                      : "is never taken from a file: use torvex password";
  // A value equal to what the record already shows is accepted untouched. This lets stored values
  // that the parsing below would refuse, such as a number beyond the names or an impossible date,
  // survive an export and import.
  FieldValue now = EncodeField(r, 0, Column{f.name, &f});
  if (now.text == text && now.null == null) return "";
  if (null && f.kind != FieldKind::Date) return "may not be null";
  char* p = Bytes(r, f);
  std::string error;
  switch (f.kind) {
    case FieldKind::Text: {
      std::string bytes;
      if (!ToCp437(text, bytes, error)) return error;
      // A text may fill the field completely and then has no terminating zero. A shorter one gets
      // a zero after it, and the bytes beyond that keep their old content.
      if (bytes.size() > f.size) return "'" + text + "' is longer than " + std::to_string(f.size) + " characters";
      std::memcpy(p, bytes.data(), bytes.size());
      if (bytes.size() < f.size) p[bytes.size()] = 0;
      return "";
    }
    case FieldKind::Unsigned:
    case FieldKind::Signed: {
      bool sign = f.kind == FieldKind::Signed;
      // Two bytes give 0 to 65535 unsigned and -32768 to 32767 signed. The shifts need a field of
      // fewer than 8 bytes.
      int64_t high = sign ? (int64_t(1) << (f.size * 8 - 1)) - 1 : (int64_t(1) << (f.size * 8)) - 1;
      int64_t low = sign ? -high - 1 : 0;
      int64_t value = 0;
      if (const NamedValues* names = FieldNames(f)) {
        // Takes the name in any case or its number: "large" and "1" both store 1 in rip_font.
        // Other numbers are refused here.
        for (int n = 0; n < names->count; ++n)
          if (SameWord(text, names->names[n]) || text == std::to_string(n)) {
            // Clears the whole field first, since only its lowest byte is written next.
            std::memset(p, 0, f.size);
            *reinterpret_cast<uint8_t*>(p) = uint8_t(n);
            return "";
          }
        std::string all;
        for (int n = 0; n < names->count; ++n)
          all += std::string(n ? ", " : "") + names->names[n] + " (" + std::to_string(n) + ")";
        return "'" + text + "' is none of " + all;
      }
      if (!ParseInteger(text, sign, low, high, value))
        return "'" + text + "' is no whole number from " + std::to_string(low) + " to " + std::to_string(high);
      uint64_t bits = static_cast<uint64_t>(value);
      // Stores the low bytes of the two's complement value, the reverse of LoadSigned: -2 in two
      // bytes becomes FE FF.
      std::memcpy(p, &bits, f.size);
      return "";
    }
    case FieldKind::Date: {
      RecordDate d;
      if (!ParseIsoDate(null ? "" : text, d, error)) return error;
      StoreField(p, d);
      return "";
    }
    case FieldKind::Time: {
      // Also as a spreadsheet writes times: 9:05:00, 10:26:58 PM.
      std::string clock = text;
      // -1 is a 24-hour time, 0 is AM and 1 is PM. It also sets the hours allowed below: 0 to 23,
      // or 1 to 12 with a suffix.
      int half = -1;
      for (const char* suffix : {" AM", " PM", " am", " pm"})
        if (clock.size() > 3 && clock.compare(clock.size() - 3, 3, suffix) == 0) {
          half = suffix[1] == 'P' || suffix[1] == 'p';
          clock.erase(clock.size() - 3);
        }
      // Seven characters mean an hour of one digit: 9:05:00 becomes 09:05:00 and then fits the
      // fixed places.
      if (clock.size() == 7) clock.insert(0, "0");
      int64_t h = 0, m = 0, s = 0;
      bool shape = clock.size() == 8 && clock[2] == ':' && clock[5] == ':';
      if (!shape || !ParseInteger(clock.substr(0, 2), false, half < 0 ? 0 : 1, half < 0 ? 23 : 12, h) ||
          !ParseInteger(clock.substr(3, 2), false, 0, 59, m) || !ParseInteger(clock.substr(6, 2), false, 0, 59, s))
        return "'" + text + "' is no time HH:MM:SS";
      // 12 counts as 0 within its half: 12 AM gives 0, 12 PM gives 12 and 10 PM gives 22.
      if (half >= 0) h = h % 12 + 12 * half;
      StoreField(p, RecordTime{uint8_t(h), uint8_t(m), uint8_t(s)});
      return "";
    }
    case FieldKind::Flags: {
      uint32_t flags = 0;
      if (IsAccessFlags(f) ? !ParseFlagLetters(text, flags, error) : !ParseUserFlags(text, flags, error))
        return error;
      StoreField(p, flags);
      return "";
    }
    // Not reached, as Exportable has already turned such fields away; the case keeps the switch
    // complete.
    case FieldKind::Bytes: break;
  }
  return "";
}
