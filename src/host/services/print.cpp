// The host's output: text with the host's control bytes, colours and the
// cursor, fed to the screen model and sent to the active backend.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "host/host.h"
#include "host/io/backend.h"
#include "host/services/services.h"
#include "host/term/screen.h"
#include "host/term/sgr.h"

namespace {

int currentAttr = -1;  // -1: unknown, the next colour is always sent

// The colour the terminal is in; a terminal just taken over is in a colour
// nobody knows.
int CurrentAttr() {
  static uint32_t terminal;
  if (terminal != BackendSerial) {
    terminal = BackendSerial;
    currentAttr = -1;
  }
  return currentAttr;
}

// The colour codes of HostPrint and the PC attributes they select.
uint8_t PaletteAttr(uint8_t code) {
  switch (code) {
    case 0x01: return 0x0B;  // light cyan: frames, keys
    case 0x02: return 0x0A;  // light green
    case 0x03: return 0x0E;  // yellow: titles
    case 0x04: return 0x0C;  // light red
    case 0x05: return 0x0D;  // light magenta
    case 0x06: return 0x0F;  // white: values
    case 0x07: return 0x07;  // grey: labels
    case 0x11: return 0x8C;  // blinking light red: the on-line tag
    case 0x13: return 0x1E;  // yellow on blue: notices
    default: return 0x07;
  }
}

bool IsColourCode(uint8_t b) { return (b >= 0x01 && b <= 0x07) || b == 0x11 || b == 0x13; }

// A terminal clears in the colour set at the time: the screen is cleared in
// the plain colour, so that no box's background stays on its blank cells,
// and the colour chosen before goes on for the text after.
void ClearScreen() {
  int chosen = CurrentAttr();
  HostSetColor(0x07);
  HostEmit("\x1b[2J\x1b[H");
  if (chosen >= 0) HostSetColor(static_cast<uint8_t>(chosen));
}

// Literal bytes of a format: the host's control bytes are obeyed here. Plain
// stretches go out as they stand, without copies.
void EmitLiteral(const char* begin, const char* end) {
  const char* run = begin;
  for (const char* p = begin; p < end; ++p) {
    uint8_t b = static_cast<uint8_t>(*p);
    if (b >= 0x20 || b == 0x1B || b == '\r' || b == '\b') continue;
    HostEmit(std::string_view(run, size_t(p - run)));
    run = p + 1;
    if (b == 0x0C) ClearScreen();
    else if (IsColourCode(b)) HostSetColor(PaletteAttr(b));
    else if (b == '\t') HostWaitForEnter();
    else if (b == '\n') HostEmit("\r\n");
    // other control bytes of a format have no meaning here
  }
  HostEmit(std::string_view(run, size_t(end - run)));
}

// Bytes that come from a value are characters to show, never commands.
void EmitValue(std::string_view value) {
  bool clean = true;
  for (char c : value) {
    uint8_t b = static_cast<uint8_t>(c);
    if (b < 0x20 || b == 0x7F) clean = false;
  }
  if (clean) return HostEmit(value);
  std::string shown(value);
  for (char& c : shown) {
    uint8_t b = static_cast<uint8_t>(c);
    if (b < 0x20 || b == 0x7F) c = '?';
  }
  HostEmit(shown);
}

// The plain conversions of the screens' lines (%s, %-35s, %-30.30s, %5u,
// %d), formatted without snprintf: a global pass prints one line per user.
// The format is one conversion as made by HostPrint; false when it is not
// such a plain one, or its result would not fit, and snprintf must do it.
struct PlainSpec {
  bool left = false;
  int width = 0, precision = -1;
};

bool ParsePlain(const char* fmt, PlainSpec& spec) {
  const char* p = fmt + 1;
  for (; *p && std::strchr("-+ #0", *p); ++p)
    if (*p == '-') spec.left = true;
    else return false;
  for (; *p >= '0' && *p <= '9'; ++p) spec.width = std::min(spec.width * 10 + (*p - '0'), 10000);
  if (*p == '.') {
    spec.precision = 0;
    for (++p; *p >= '0' && *p <= '9'; ++p) spec.precision = std::min(spec.precision * 10 + (*p - '0'), 10000);
  }
  return true;
}

size_t PadInto(char* buf, size_t capacity, const PlainSpec& spec, const char* text, size_t n) {
  size_t pad = spec.width > 0 && size_t(spec.width) > n ? size_t(spec.width) - n : 0;
  if (n + pad >= capacity) return SIZE_MAX;
  if (spec.left) {
    std::memcpy(buf, text, n);
    std::memset(buf + n, ' ', pad);
  } else {
    std::memset(buf, ' ', pad);
    std::memcpy(buf + pad, text, n);
  }
  return n + pad;
}

template <typename T>
size_t PlainNumber(char* buf, size_t capacity, const char* fmt, T value) {
  PlainSpec spec;
  if (!ParsePlain(fmt, spec) || spec.precision >= 0) return SIZE_MAX;
  char digits[24];
  auto r = std::to_chars(digits, digits + sizeof digits, value);
  return PadInto(buf, capacity, spec, digits, size_t(r.ptr - digits));
}

size_t PlainString(char* buf, size_t capacity, const char* fmt, const char* s) {
  PlainSpec spec;
  if (!ParsePlain(fmt, spec)) return SIZE_MAX;
  size_t n = spec.precision >= 0 ? strnlen(s, size_t(spec.precision)) : std::strlen(s);
  return PadInto(buf, capacity, spec, s, n);
}

// One conversion of a HostPrint format, copied into a small format of its
// own for snprintf: flags, width, precision, length and the conversion.
enum class Length { None, Long, LongLong, Wide, Other };
struct Conversion {
  char fmt[48];
  Length length = Length::None;
  char conv = 0;
};

// Reads the conversion after a '%' (taking the values of its '*'s from ap);
// returns where the format goes on.
const char* ParseConversion(const char* p, va_list* ap, Conversion& c) {
  size_t f = 0;
  auto put = [&](char ch) {
    if (f < sizeof c.fmt - 8) c.fmt[f++] = ch;
  };
  put('%');
  while (*p && std::strchr("-+ #0", *p)) put(*p++);
  // A negative width from '*' is the '-' flag with its digits; a negative
  // precision counts as none, as in printf (its digits would spoil the
  // conversion): false then.
  auto number = [&](bool precision) {
    if (*p == '*') {
      int v = va_arg(*ap, int);
      ++p;
      if (precision && v < 0) return false;
      char n[16];
      snprintf(n, sizeof n, "%d", v);
      for (char* q = n; *q; ++q) put(*q);
    }
    while (std::isdigit(static_cast<unsigned char>(*p))) put(*p++);
    return true;
  };
  number(false);
  if (*p == '.') {
    size_t dot = f;
    put(*p++);
    if (!number(true)) f = dot;
  }
  char length[2] = {};
  size_t l = 0;
  while (*p && std::strchr("hlzjt", *p)) {
    if (l < 2) length[l++] = *p;
    put(*p++);
  }
  std::string_view len(length, l);
  c.length = len.empty()                              ? Length::None
             : len == "l"                             ? Length::Long
             : len == "ll"                            ? Length::LongLong
             : len == "z" || len == "j" || len == "t" ? Length::Wide
                                                      : Length::Other;
  c.conv = *p ? *p++ : '\0';
  put(c.conv);
  c.fmt[f] = 0;
  return p;
}

template <typename T>
void FormatInteger(const Conversion& c, va_list* ap, char* buf, size_t capacity, bool plain) {
  T v = va_arg(*ap, T);
  if (plain) {
    size_t n = PlainNumber(buf, capacity, c.fmt, v);
    if (n != SIZE_MAX) {
      buf[n] = 0;
      return;
    }
  }
  snprintf(buf, capacity, c.fmt, v);
}

// %d %i %u %x %X %o by their length (z, j and t are taken as long long).
void FormatInteger(const Conversion& c, va_list* ap, char* buf, size_t capacity) {
  bool isSigned = c.conv == 'd' || c.conv == 'i';
  switch (c.length) {
    case Length::Long:
      return isSigned ? FormatInteger<long>(c, ap, buf, capacity, false)
                      : FormatInteger<unsigned long>(c, ap, buf, capacity, false);
    case Length::LongLong:
    case Length::Wide:
      return isSigned ? FormatInteger<long long>(c, ap, buf, capacity, false)
                      : FormatInteger<unsigned long long>(c, ap, buf, capacity, false);
    default: {
      bool plain = c.length == Length::None && (isSigned || c.conv == 'u');
      return isSigned ? FormatInteger<int>(c, ap, buf, capacity, plain)
                      : FormatInteger<unsigned>(c, ap, buf, capacity, plain);
    }
  }
}

void EmitString(const Conversion& c, const char* s) {
  if (!s) s = "";
  char buf[512];
  if (c.length == Length::None) {
    size_t plain = PlainString(buf, sizeof buf, c.fmt, s);
    if (plain != SIZE_MAX) return EmitValue(std::string_view(buf, plain));
  }
  int n = snprintf(buf, sizeof buf, c.fmt, s);
  if (n < int(sizeof buf)) return EmitValue(buf);
  // A text longer than the stack buffer is formatted into a string.
  std::string out(size_t(n), '\0');
  snprintf(out.data(), out.size() + 1, c.fmt, s);
  EmitValue(out);
}

void EmitConversion(const Conversion& c, va_list* ap) {
  char buf[512];
  buf[0] = 0;
  switch (c.conv) {
    case '%': return HostEmit("%");
    case 'd':
    case 'i':
    case 'u':
    case 'x':
    case 'X':
    case 'o': FormatInteger(c, ap, buf, sizeof buf); break;
    case 'c': snprintf(buf, sizeof buf, c.fmt, va_arg(*ap, int)); break;
    case 's': return EmitString(c, va_arg(*ap, const char*));
    case 'f':
    case 'g':
    case 'e': snprintf(buf, sizeof buf, c.fmt, va_arg(*ap, double)); break;
    case 'p': snprintf(buf, sizeof buf, c.fmt, va_arg(*ap, void*)); break;
    default: break;
  }
  EmitValue(buf);
}

}  // namespace

void HostResetOutputState() { currentAttr = -1; }

void HostEmit(std::string_view bytes) {
  if (bytes.empty()) return;
  ScreenFeed(bytes.data(), bytes.size());
  Backend.Write(bytes.data(), bytes.size());
}

void HostPrint(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  const char* p = format;
  const char* literal = p;
  while (*p) {
    if (*p != '%') {
      ++p;
      continue;
    }
    EmitLiteral(literal, p);
    Conversion c;
    p = ParseConversion(p + 1, &ap, c);
    literal = p;
    EmitConversion(c, &ap);
  }
  EmitLiteral(literal, p);
  va_end(ap);
}

void HostGotoXY(int column, int row) {
  char buf[32];
  snprintf(buf, sizeof buf, "\x1b[%d;%dH", row, column);
  HostEmit(buf);
}

void HostSetColor(uint8_t attribute) {
  if (attribute == CurrentAttr()) return;
  currentAttr = attribute;
  HostEmit(AttributeSgr(attribute));
}
