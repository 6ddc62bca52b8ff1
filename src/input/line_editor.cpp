#include "input/line_editor.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "host/host.h"
#include "input/keys.h"

// A text may come in longer than the field (a flag description of up to 39
// characters edited in 31 columns, a field stored without its terminator).
// Then the field shows its first maxLength characters, the edit position
// never passes maxLength, and the hidden rest is kept: Delete and Backspace
// pull it into view, Overwrite replaces within it, and Insert pushes the
// last shown character into it while the buffer has room. Only a buffer
// that is full loses its last character to an inserted one, as a field of
// exactly maxLength characters does.

namespace {

struct Line {
  char* text;
  int len;     // may exceed max
  int max;     // the field's columns
  int pos;     // 0 to max
  size_t cap;  // bytes of the buffer, with the terminator
  bool masked;
};

int Shown(const Line& l) { return std::min(l.len, l.max); }

// Prints the field's characters from FROM to its last shown one; their count.
int ShowFrom(const Line& l, int from) {
  int n = Shown(l) - from;
  if (n <= 0) return 0;
  std::string s = l.masked ? std::string(size_t(n), '*') : std::string(l.text + from, size_t(n));
  HostPrint("%s", s.c_str());
  return n;
}

void Fill(int n) {
  if (n > 0) HostPrint("%s", std::string(size_t(n), FillChar).c_str());
}

void RemoveAt(Line& l, int at) {
  std::memmove(l.text + at, l.text + at + 1, size_t(l.len - at));  // with the terminator
  --l.len;
}

void Backspace(Line& l) {
  if (l.pos == 0) return;
  RemoveAt(l, --l.pos);
  if (l.pos == l.len) {
    HostPrint("\x08\xB0\x1b[D");
    return;
  }
  HostPrint("\x08");
  int rest = ShowFrom(l, l.pos);
  int free = std::max(0, l.max - l.len);
  Fill(free);
  HostPrint("\x1b[%iD", free + rest);
}

void Delete(Line& l) {
  if (l.pos >= Shown(l)) return;
  RemoveAt(l, l.pos);
  if (l.len >= l.max) {  // a hidden character moved into the field's last column
    HostPrint("\x1b[%iD", ShowFrom(l, l.pos));
    return;
  }
  if (l.pos == l.len) {  // also the last column of a full field
    HostPrint("\xB0\x1b[D");
    return;
  }
  int rest = ShowFrom(l, l.pos);
  HostPrint("\xB0\x1b[%iD", rest + 1);
}

void TypeChar(Line& l, KeyCode key, int mode, bool overwrite) {
  if (l.pos == l.max) return;            // just past the field
  if (key == 0 || key >= 0x100) return;  // a key without a character
  // Control keys (Escape, Tab, Ctrl-letters) are no characters of a text:
  // stored in a record, the BBS would send them to callers' terminals. The
  // host's own line input refuses them too.
  if (key < 0x20) return;
  char c = char(key);
  if (mode == EditUpper && c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  if (mode == EditDigits && (c < '0' || c > '9')) return;
  if (overwrite) {
    l.text[l.pos] = c;
    if (l.pos == l.len) l.text[++l.len] = 0;
    HostPrint("%c", l.masked ? '*' : c);
    ++l.pos;
    return;
  }
  bool full = l.len == l.max || (l.len > l.max && size_t(l.len) + 1 >= l.cap);
  if (full) l.text[--l.len] = 0;  // the last character falls off
  std::memmove(l.text + l.pos + 1, l.text + l.pos, size_t(l.len - l.pos + 1));
  l.text[l.pos] = c;
  ++l.len;
  int printed = ShowFrom(l, l.pos);
  ++l.pos;
  if (printed > 1) HostPrint("\x1b[%iD", printed - 1);
}

}  // namespace

void EditLine(char* text, int maxLength, int mode, size_t capacity) {
  bool overwrite = mode & EditOverwrite;
  bool masked = mode & EditMasked;
  mode &= ~(EditOverwrite | EditMasked);
  if (maxLength < 0) maxLength = 0;
  size_t cap = capacity ? capacity : size_t(maxLength) + 1;
  if (cap < size_t(maxLength) + 1) maxLength = int(cap) - 1;  // never write past the buffer
  text[cap - 1] = 0;                                          // a stored field may lack its terminator

  if (!HasAnsiOrAvatar(CurrentUser)) {
    // No cursor control on the caller's terminal: the host's plain line
    // input, which keeps a secret masked too.
    HostInput(text, maxLength, masked ? mode | EditMasked : mode);
    return;
  }

  HostSetColor(0x1F);
  Line l{text, int(std::strlen(text)), maxLength, 0, cap, masked};
  ShowFrom(l, 0);
  Fill(l.max - l.len);
  HostPrint("\x1b[%iD", l.max);

  for (;;) {
    KeyCode key = GetKey();
    switch (key) {
      case KeyBackspace: Backspace(l); break;
      case KeyEnter: return;
      case KeyHome:
        if (l.pos > 0) HostPrint("\x1b[%iD", l.pos);
        l.pos = 0;
        break;
      case KeyLeft:
        if (l.pos > 0) {
          HostPrint("\x1b[D");
          --l.pos;
        }
        break;
      case KeyRight:
        if (l.pos < Shown(l)) {
          HostPrint("\x1b[C");
          ++l.pos;
        }
        break;
      case KeyEnd:
        if (l.pos < Shown(l)) {
          HostPrint("\x1b[%iC", Shown(l) - l.pos);
          l.pos = Shown(l);
        }
        break;
      case KeyDelete: Delete(l); break;
      default: TypeChar(l, key, mode, overwrite); break;
    }
  }
}

int64_t ClampedNumber(const char* text, int64_t low, int64_t high) {
  bool negative = *text == '-';
  if (negative) ++text;
  int64_t v = 0;
  for (; *text >= '0' && *text <= '9'; ++text)
    if (v < 100000000000LL) v = v * 10 + (*text - '0');  // past every field's range
  if (negative) v = -v;
  return v < low ? low : v > high ? high : v;
}
