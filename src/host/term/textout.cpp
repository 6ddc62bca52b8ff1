/*
 * Appends numbers and CP437 texts to a string in the forms JSON and CSV need. Both text writers
 * hand whole stretches to the UTF-8 conversion and deal singly only with the bytes that need
 * escaping or doubling.
 */
#include "host/term/textout.h"

#include <charconv>
#include <cstring>

#include "host/term/cp437.h"

void AppendDecimal(std::string& out, int64_t value) {
  // The longest value, the lowest int64_t, takes 20 characters, so the conversion cannot run out
  // of room.
  char digits[24];
  auto r = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, size_t(r.ptr - digits));
}

void AppendJsonText(std::string& out, const char* bytes, size_t count) {
  static const char Hex[] = "0123456789abcdef";
  const char* p = bytes;
  const char* end = bytes + count;
  while (p < end) {
    // The bytes that need no escape go through the CP437 table in one run.
    const char* run = p;
    while (p < end && static_cast<uint8_t>(*p) >= 0x20 && *p != '"' && *p != '\\') ++p;
    Cp437ToUtf8(run, size_t(p - run), out);
    if (p == end) break;
    uint8_t b = static_cast<uint8_t>(*p++);
    if (b == '"' || b == '\\') {
      out.push_back('\\');
      out.push_back(char(b));
    } else if (b == '\n') {
      out.append("\\n");
    } else if (b == '\r') {
      out.append("\\r");
    } else if (b == '\t') {
      out.append("\\t");
    } else if (b == '\b') {
      out.append("\\b");
    } else if (b == '\f') {
      out.append("\\f");
    } else {
      const char escape[6] = {'\\', 'u', '0', '0', Hex[b >> 4], Hex[b & 15]};
      out.append(escape, sizeof escape);
    }
  }
}

void AppendCsvText(std::string& out, const char* bytes, size_t count) {
  bool quote = false;
  // strchr also matches the terminating zero of its list, so a zero byte is ruled out separately.
  for (size_t i = 0; i < count && !quote; ++i) quote = std::strchr(",\"\r\n", bytes[i]) && bytes[i] != 0;
  if (!quote) return Cp437ToUtf8(bytes, count, out);
  out.push_back('"');
  const char* p = bytes;
  const char* end = bytes + count;
  while (p < end) {
    const char* q = static_cast<const char*>(std::memchr(p, '"', size_t(end - p)));
    // The stretch includes the quote it stops at, so one more completes the pair: a"b becomes
    // "a""b".
    const char* stop = q ? q + 1 : end;
    Cp437ToUtf8(p, size_t(stop - p), out);
    if (q) out.push_back('"');  // a quote inside is doubled
    p = stop;
  }
  out.push_back('"');
}
