// The host's terminal services: output with the host's control bytes, colours,
// cursor, key waits, questions, line input, the listing line counter.
#include "host/host.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "host/backend.h"
#include "host/screen.h"

UserRecord CurrentUser;
uint16_t StartRecord;
uint16_t NumUsers;
std::string SystemPath;
std::string MsgTmpPath;
uint32_t RemoteLink;
uint8_t HostConfig[HostConfigSize];
int HostUserChangedCount;

namespace {

HostBackend backend;
int currentAttr = -1;  // -1: unknown, the next colour is always sent
int linesCounted;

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

void WaitForEnter() {
  backend.Flush();
  while (HostNextKey() != 13) {
  }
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
    if (b == 0x0C) HostEmit("\x1b[2J\x1b[H");
    else if (IsColourCode(b)) HostSetColor(PaletteAttr(b));
    else if (b == '\t') WaitForEnter();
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

}  // namespace

void HostUseBackend(const HostBackend& b) {
  backend = b;
  currentAttr = -1;
}

void HostResetOutputState() { currentAttr = -1; }

void HostEmit(std::string_view bytes) {
  if (bytes.empty()) return;
  ScreenFeed(bytes.data(), bytes.size());
  backend.Write(bytes.data(), bytes.size());
}

std::string HostMsgFilePath() {
  const char* p = reinterpret_cast<const char*>(HostConfig + MsgFilePathOffset);
  return std::string(p, strnlen(p, MsgFilePathSize));
}

uint16_t HostNumNodes() {
  uint16_t n;
  std::memcpy(&n, HostConfig + NumNodesOffset, sizeof n);
  return n;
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
    // One conversion: flags, width, precision, length, conversion character,
    // copied into a small format of its own.
    char fmt[48];
    size_t f = 0;
    auto put = [&](char c) {
      if (f < sizeof fmt - 8) fmt[f++] = c;
    };
    put('%');
    ++p;
    while (*p && std::strchr("-+ #0", *p)) put(*p++);
    auto number = [&] {
      if (*p == '*') {
        char n[16];
        snprintf(n, sizeof n, "%d", va_arg(ap, int));
        for (char* q = n; *q; ++q) put(*q);
        ++p;
      }
      while (std::isdigit(static_cast<unsigned char>(*p))) put(*p++);
    };
    number();
    if (*p == '.') {
      put(*p++);
      number();
    }
    char length[4] = {};
    size_t l = 0;
    while (*p && std::strchr("hlzjt", *p)) {
      if (l < 2) length[l++] = *p;
      put(*p++);
    }
    char conv = *p ? *p++ : '\0';
    literal = p;
    if (conv == '%') {
      HostEmit("%");
      continue;
    }
    put(conv);
    fmt[f] = 0;
    std::string_view len(length, l);
    char buf[512];
    buf[0] = 0;
    switch (conv) {
      case 'd':
      case 'i':
        if (len == "l") snprintf(buf, sizeof buf, fmt, va_arg(ap, long));
        else if (len == "ll") snprintf(buf, sizeof buf, fmt, va_arg(ap, long long));
        else if (len == "z" || len == "j" || len == "t")
          snprintf(buf, sizeof buf, fmt, va_arg(ap, long long));
        else snprintf(buf, sizeof buf, fmt, va_arg(ap, int));
        break;
      case 'u':
      case 'x':
      case 'X':
      case 'o':
        if (len == "l") snprintf(buf, sizeof buf, fmt, va_arg(ap, unsigned long));
        else if (len == "ll") snprintf(buf, sizeof buf, fmt, va_arg(ap, unsigned long long));
        else if (len == "z" || len == "j" || len == "t")
          snprintf(buf, sizeof buf, fmt, va_arg(ap, unsigned long long));
        else snprintf(buf, sizeof buf, fmt, va_arg(ap, unsigned));
        break;
      case 'c': snprintf(buf, sizeof buf, fmt, va_arg(ap, int)); break;
      case 's': {
        const char* s = va_arg(ap, const char*);
        int n = snprintf(buf, sizeof buf, fmt, s ? s : "");
        if (n < int(sizeof buf)) break;
        // A text longer than the stack buffer is formatted into a string.
        std::string out(size_t(n), '\0');
        snprintf(out.data(), out.size() + 1, fmt, s ? s : "");
        EmitValue(out);
        continue;
      }
      case 'f':
      case 'g':
      case 'e': snprintf(buf, sizeof buf, fmt, va_arg(ap, double)); break;
      case 'p': snprintf(buf, sizeof buf, fmt, va_arg(ap, void*)); break;
      default: break;
    }
    EmitValue(buf);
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
  if (attribute == currentAttr) return;
  currentAttr = attribute;
  // Begin with 0 so that bold and blink are switched off on every terminal.
  char sgr[24];
  snprintf(sgr, sizeof sgr, "\x1b[0%s%s;3%d;4%dm", (attribute & 0x08) ? ";1" : "",
           (attribute & 0x80) ? ";5" : "", PcToAnsi[attribute & 7], PcToAnsi[(attribute >> 4) & 7]);
  HostEmit(sgr);
}

uint16_t HostPollLocal() { return backend.PollLocal(); }
int HostPollRemote() { return RemoteLink ? backend.PollRemote() : -1; }
uint8_t HostReadRemote() { return RemoteLink ? backend.ReadRemote() : 0; }

uint16_t HostNextKey() {
  for (;;) {
    uint16_t key = HostPollLocal();
    if (key) return key;
    if (!RemoteLink) continue;
    int b = HostPollRemote();
    if (b < 0) continue;
    if (b == 0x7F) return 8;
    if (b != 0x1B) return static_cast<uint16_t>(b);
    // ESC with nothing after it within the wait is the Escape key; ESC [ x
    // is read whole, so that no part of a cursor key leaks out as characters.
    uint8_t next = HostReadRemote();
    if (next == 0) return 27;
    if (next != '[') continue;
    uint8_t final;
    while ((final = HostReadRemote()) == 0) {
    }
    switch (final) {
      case 'A': return 0x4800;
      case 'B': return 0x5000;
      case 'C': return 0x4D00;
      case 'D': return 0x4B00;
      case 'H': return 0x4700;
      case 'K': return 0x4F00;
      default: continue;
    }
  }
}

char HostWaitKey() {
  uint16_t key = HostNextKey();
  return key < 0x100 ? static_cast<char>(key) : 0;
}

void HostAwaitKey() { HostNextKey(); }

char HostWaitKeys(const char* allowed) {
  for (;;) {
    uint16_t key = HostNextKey();
    if (key == 0 || key >= 0x100) continue;
    char c = static_cast<char>(key);
    if (std::strchr(allowed, c)) return c;
    char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (upper != c && std::strchr(allowed, upper) && !std::strchr(allowed, c)) return upper;
  }
}

bool HostAsk(int defaultYes) {
  HostPrint(defaultYes ? "\x07(\x01Y\x07/n) " : "\x07(y/\x01N\x07) ");
  for (;;) {
    char c = HostWaitKey();
    bool yes;
    if (c == 'y' || c == 'Y') yes = true;
    else if (c == 'n' || c == 'N') yes = false;
    else if (c == '\r') yes = defaultYes != 0;
    else continue;
    HostPrint(yes ? "\x06Yes\n" : "\x06No\n");
    return yes;
  }
}

void HostInput(char* buffer, int length, int mode) {
  // The host's own line input for terminals without cursor control:
  // printed text, Backspace erases at the end, Enter ends. A masked input
  // (0x40, a secret) echoes '*' for every character.
  bool masked = mode & 0x40;
  mode &= ~0x60;
  int len = static_cast<int>(strnlen(buffer, length));
  buffer[len] = 0;
  HostPrint("%s", masked ? std::string(size_t(len), '*').c_str() : buffer);
  for (;;) {
    uint16_t key = HostNextKey();
    if (key == 13) {
      HostPrint("\n");
      return;
    }
    if (key == 8 || key == 0x5300) {
      if (len > 0) {
        buffer[--len] = 0;
        HostPrint("\b \b");
      }
      continue;
    }
    if (key == 0 || key >= 0x100 || key < 0x20 || len >= length) continue;
    char c = static_cast<char>(key);
    if (mode == 2) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (mode == 3 && !std::isdigit(static_cast<unsigned char>(c))) continue;
    buffer[len++] = c;
    buffer[len] = 0;
    HostPrint("%c", masked ? '*' : c);
  }
}

void HostUserChanged() { ++HostUserChangedCount; }

void HostInitLineCounter() { linesCounted = 0; }

bool HostLineCounter() {
  int screen = CurrentUser.ScreenLength;
  if (screen < 5 || screen > 200) screen = 24;
  if (++linesCounted < screen - 1) return true;
  HostPrint("\x07More (\x01Y\x07/n)? ");
  bool more;
  for (;;) {
    char c = HostWaitKey();
    if (c == 'y' || c == 'Y' || c == '\r' || c == ' ') { more = true; break; }
    if (c == 'n' || c == 'N') { more = false; break; }
  }
  HostPrint("\r                \r");
  linesCounted = 0;
  return more;
}

void HostDelay(uint32_t milliseconds) { backend.Delay(milliseconds); }

void ExitToHost() {
  backend.Flush();
  throw HostExit{};
}

int HostRun() {
  try {
    TorvexEntry(0, 0, 0);
  } catch (const HostExit&) {
  }
  backend.Flush();
  return 0;
}
