// The host's print interpreter on the scripted backend, with formats that
// hold no conversions of the input's own (a '%' of the input is doubled).
// The first byte picks the form. Properties:
// - bytes that come from a value (%s, with any width and precision) are
//   shown, never obeyed: the output is the formatted text with every
//   control byte as '?', and holds no control byte at all;
// - literal bytes of a format are obeyed exactly as the host's control
//   bytes say (clear screen, colours sent once per change, CR LF for LF,
//   TAB waits for Enter, other control bytes dropped);
// - the screen model's cursor stays on the screen.
#include <string>

#include "fuzz.h"
#include "host/host.h"
#include "host/services/services.h"
#include "host/term/screen.h"
#include "host/term/sgr.h"
#include "script.h"

namespace {

std::string Shown(std::string text) {
  for (char& c : text)
    if (uint8_t(c) < 0x20 || uint8_t(c) == 0x7F) c = '?';
  return text;
}

int PaletteAttr(uint8_t b) {
  switch (b) {
    case 0x01: return 0x0B;
    case 0x02: return 0x0A;
    case 0x03: return 0x0E;
    case 0x04: return 0x0C;
    case 0x05: return 0x0D;
    case 0x06: return 0x0F;
    case 0x07: return 0x07;
    case 0x11: return 0x8C;
    case 0x13: return 0x1E;
    default: return -1;
  }
}

// What the host sends for the literal bytes of a format.
std::string Obeyed(const std::string& literal) {
  std::string out;
  int attr = -1;
  for (char c : literal) {
    uint8_t b = uint8_t(c);
    if (b >= 0x20 || b == 0x1B || b == '\r' || b == '\b') out.push_back(c);
    else if (b == 0x0C) {
      // cleared in the plain colour; the colour chosen before goes on
      int chosen = attr;
      if (attr != 0x07) out += AttributeSgr(uint8_t(attr = 0x07));
      out += "\x1b[2J\x1b[H";
      if (chosen >= 0 && chosen != attr) out += AttributeSgr(uint8_t(attr = chosen));
    } else if (b == '\n') out += "\r\n";
    else if (int a = PaletteAttr(b); a >= 0 && a != attr) out += AttributeSgr(uint8_t(attr = a));
  }
  return out;
}

void CheckCursor() {
  FUZZ_CHECK(Screen.column >= 1 && Screen.column <= ScreenColumns && Screen.row >= 1 && Screen.row <= ScreenRows,
             "cursor at %d,%d", Screen.column, Screen.row);
}

void CheckValueOutput(const std::string& formatted) {
  const std::string& out = Script::Output();
  FUZZ_CHECK(out == Shown(formatted), "%zu bytes out for a value of %zu", out.size(), formatted.size());
  for (char c : out) FUZZ_CHECK(uint8_t(c) >= 0x20 && uint8_t(c) != 0x7F, "control byte %02x sent", uint8_t(c));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string dir = fuzz::ScratchDir();
  UserRecord sysop{};
  SetFieldText(sysop.Name, "Sysop");
  sysop.UserFlags = UfAnsi;
  fuzz::WriteFile(dir + "/USERBASE.DAT", std::string_view(reinterpret_cast<const char*>(&sysop), sizeof sysop));
  HostSettings settings;
  settings.systemDir = dir;
  settings.tmpPath = dir;
  settings.msgBase = dir + "/MSGBASE";
  std::string error;
  FUZZ_CHECK(Script::Start(settings, error), "%s", error.c_str());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  uint8_t form = data[0] % 3;
  int width = static_cast<int8_t>(data[1]) * 8;
  int precision = data[2] == 0xFF ? -1 : data[2];
  std::string text(reinterpret_cast<const char*>(data + 3), size - 3);
  text = text.c_str();  // a C string ends at its first NUL

  ScreenReset();
  HostResetOutputState();
  Script::ClearOutput();
  switch (form) {
    case 0:
      HostPrint("%s", text.c_str());
      CheckValueOutput(text);
      break;
    case 1: {
      int n = snprintf(nullptr, 0, "%*.*s", width, precision, text.c_str());
      std::string formatted(size_t(n), '\0');
      snprintf(formatted.data(), formatted.size() + 1, "%*.*s", width, precision, text.c_str());
      HostPrint("%*.*s", width, precision, text.c_str());
      CheckValueOutput(formatted);
      break;
    }
    default: {
      std::string format, literal;
      for (char c : text) {
        format += c;
        if (c == '%') format += '%';
        if (c == '\t') Script::Key(13);  // Enter for each wait
      }
      // Through a pointer: the format is the input's, with no conversions.
      void (*print)(const char*, ...) = HostPrint;
      bool returned = Script::Run([&] { print(format.c_str()); });
      FUZZ_CHECK(returned && Script::Idle(), "the print did not return after its waits");
      FUZZ_CHECK(Script::Output() == Obeyed(text), "%zu bytes out, %zu expected", Script::Output().size(),
                 Obeyed(text).size());
      break;
    }
  }
  CheckCursor();
  return 0;
}
