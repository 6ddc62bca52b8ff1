#include "host/term/keydecode.h"

#include "host/term/cp437.h"

namespace {

constexpr uint8_t Esc = 0x1B;

struct FinalKey {
  char final;
  uint16_t key;
};

struct NumberKey {
  int number;
  uint16_t key;
};

// ESC [ final, with or without parameters (modifiers such as ESC [ 1 ; 5 A
// are read and ignored). K, @, V and U are what ANSI-BBS terminals send.
// clang-format off
constexpr FinalKey CsiFinals[] = {
    {'A', ScanUp},      {'B', ScanDown},    {'C', ScanRight},     {'D', ScanLeft},
    {'H', ScanHome},    {'F', ScanEnd},     {'K', ScanEnd},       {'@', ScanInsert},
    {'V', ScanPageUp}, {'U', ScanPageDown}, {'P', ScanF(1)},   {'Q', ScanF(2)},
    {'R', ScanF(3)},   {'S', ScanF(4)},
};
// clang-format on

// ESC [ number ~ (vt220 style; 1/4 are Home/End on the linux console and
// tmux, 7/8 on rxvt).
// clang-format off
constexpr NumberKey TildeNumbers[] = {
    {1, ScanHome},       {2, ScanInsert},   {3, ScanDelete},    {4, ScanEnd},
    {5, ScanPageUp},    {6, ScanPageDown}, {7, ScanHome},      {8, ScanEnd},
    {11, ScanF(1)},     {12, ScanF(2)},    {13, ScanF(3)},    {14, ScanF(4)},
    {15, ScanF(5)},     {17, ScanF(6)},    {18, ScanF(7)},    {19, ScanF(8)},
    {20, ScanF(9)},     {21, ScanF(10)},   {23, ScanF(11)},   {24, ScanF(12)},
};
// clang-format on

// ESC O final: xterm's application cursor keys and F1-F4.
// clang-format off
constexpr FinalKey Ss3Finals[] = {
    {'A', ScanUp},    {'B', ScanDown},  {'C', ScanRight}, {'D', ScanLeft}, {'H', ScanHome},
    {'F', ScanEnd},   {'P', ScanF(1)}, {'Q', ScanF(2)}, {'R', ScanF(3)}, {'S', ScanF(4)},
};
// clang-format on

// ESC [ [ final: F1-F5 of the linux console.
// clang-format off
constexpr FinalKey LinuxFinals[] = {
    {'A', ScanF(1)}, {'B', ScanF(2)}, {'C', ScanF(3)}, {'D', ScanF(4)}, {'E', ScanF(5)},
};
// clang-format on

template <size_t N>
uint16_t FindFinal(const FinalKey (&table)[N], char final) {
  for (const FinalKey& e : table)
    if (e.final == final) return e.key;
  return 0;
}

uint16_t FindNumber(int number) {
  for (const NumberKey& e : TildeNumbers)
    if (e.number == number) return e.key;
  return 0;
}

// The key of a complete ESC [ or ESC O sequence; 0 for one that is unknown.
uint16_t SequenceKey(std::string_view seq) {
  char introducer = seq[1];
  char final = seq.back();
  std::string_view params = seq.substr(2, seq.size() - 3);
  // Private or intermediate bytes mark reports and modes, never keys.
  for (char c : params)
    if (!(c >= '0' && c <= '9') && c != ';') return 0;
  if (introducer == 'O') return FindFinal(Ss3Finals, final);
  if (final != '~') return FindFinal(CsiFinals, final);
  int number = 0;
  size_t i = 0;
  for (; i < params.size() && params[i] != ';'; ++i) {
    number = number * 10 + (params[i] - '0');
    if (number > 1000) return 0;
  }
  return i == 0 ? 0 : FindNumber(number);
}

// A complete UTF-8 character as its CP437 byte; 0 when it has none.
uint16_t Utf8Key(std::string_view s) {
  int32_t c = Utf8Value(s);
  if (c < 0) return 0;  // overlong forms are not characters
  int b = Cp437FromUnicode(static_cast<char32_t>(c));
  return b > 0 ? static_cast<uint16_t>(b) : 0;
}

void Reset(KeyDecoder& d) {
  d.pending.clear();
  d.overlong = false;
  d.quietMs = 0;
}

// A byte outside any sequence.
void Plain(KeyDecoder& d, uint8_t b, std::vector<uint16_t>& keys) {
  if (b == Esc || (d.utf8 && Utf8Length(b) > 0)) {
    d.pending.assign(1, static_cast<char>(b));
    d.quietMs = 0;
    return;
  }
  if (d.utf8 && b >= 0x80) return;                // not UTF-8: nothing the caller typed
  if (b == 0x7F || b == 0x08) keys.push_back(8);  // Backspace, whichever the terminal sends
  else if (b == '\n') keys.push_back(13);         // Enter typed before the terminal went raw arrives as LF
  else if (b != 0) keys.push_back(b);
}

void Feed(KeyDecoder& d, uint8_t b, std::vector<uint16_t>& keys) {
  if (d.pending.empty()) return Plain(d, b, keys);
  d.quietMs = 0;
  if (static_cast<uint8_t>(d.pending[0]) != Esc) {
    if ((b & 0xC0) != 0x80) {  // the character broke off
      Reset(d);
      return Plain(d, b, keys);
    }
    d.pending.push_back(static_cast<char>(b));
    if (d.pending.size() < static_cast<size_t>(Utf8Length(static_cast<uint8_t>(d.pending[0])))) return;
    if (uint16_t key = Utf8Key(d.pending)) keys.push_back(key);
    Reset(d);
    return;
  }
  d.pending.push_back(static_cast<char>(b));
  uint16_t key;
  switch (ContinueEscape(d.pending, d.overlong, key)) {
    case EscapeStep::More: return;
    case EscapeStep::Done:
      if (key) keys.push_back(key);
      Reset(d);
      return;
    case EscapeStep::Broken: {
      bool escapeKey = d.pending.size() == 2;
      Reset(d);
      if (escapeKey) keys.push_back(27);
      Plain(d, b, keys);
      return;
    }
  }
}

}  // namespace

// Where the pending escape bytes stand after their last byte arrived.
// Broken: that byte cannot belong to the sequence.
EscapeStep ParseEscape(std::string_view seq, uint16_t& key) {
  key = 0;
  uint8_t second = static_cast<uint8_t>(seq[1]);
  uint8_t last = static_cast<uint8_t>(seq.back());
  if (seq.size() == 2) {
    if (second == '[' || second == 'O') return EscapeStep::More;
    if (second == Esc) return EscapeStep::Broken;  // the first ESC was the Escape key
    return EscapeStep::Done;                       // Alt with a key: dropped whole
  }
  if (second == '[' && seq[2] == '[') {
    if (seq.size() == 3) return EscapeStep::More;
    if (last < 0x40 || last > 0x7E) return EscapeStep::Broken;
    key = FindFinal(LinuxFinals, static_cast<char>(last));
    return EscapeStep::Done;
  }
  if (last >= 0x20 && last <= 0x3F) return EscapeStep::More;  // parameter or intermediate byte
  if (last >= 0x40 && last <= 0x7E) {
    key = SequenceKey(seq);
    return EscapeStep::Done;
  }
  return EscapeStep::Broken;
}

void KeyDecode(KeyDecoder& d, uint32_t elapsedMs, std::string_view bytes, std::vector<uint16_t>& keys) {
  if (!d.pending.empty()) {
    d.quietMs = elapsedMs >= EscapeTimeoutMs ? EscapeTimeoutMs : d.quietMs + elapsedMs;
    if (d.quietMs >= EscapeTimeoutMs) {
      bool escapeKey = d.pending.size() == 1 && static_cast<uint8_t>(d.pending[0]) == Esc;
      Reset(d);
      if (escapeKey) keys.push_back(27);
    }
  }
  for (char c : bytes) Feed(d, static_cast<uint8_t>(c), keys);
}

int KeyDecodeWait(const KeyDecoder& d) {
  if (d.pending.empty()) return -1;
  return d.quietMs >= EscapeTimeoutMs ? 0 : static_cast<int>(EscapeTimeoutMs - d.quietMs);
}

EscapeStep ContinueEscape(std::string& pending, bool& overlong, uint16_t& key) {
  EscapeStep step = ParseEscape(pending, key);
  if (step == EscapeStep::More && pending.size() > MaxEscapeSequence) {
    pending.pop_back();
    overlong = true;
  }
  if (step == EscapeStep::Done && overlong) key = 0;
  return step;
}
