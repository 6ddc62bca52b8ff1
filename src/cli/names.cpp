#include "cli/names.h"

#include "cli/access.h"

namespace {

uint8_t Capital(uint8_t c) {
  if (c >= 'a' && c <= 'z') return uint8_t(c - 'a' + 'A');
  // The small letters of CP437 that have a capital there.
  switch (c) {
    case 0x81: return 0x9A;  // ü
    case 0x82: return 0x90;  // é
    case 0x84: return 0x8E;  // ä
    case 0x86: return 0x8F;  // å
    case 0x87: return 0x80;  // ç
    case 0x91: return 0x92;  // æ
    case 0x94: return 0x99;  // ö
    case 0xA4: return 0xA5;  // ñ
    default: return c;
  }
}

}  // namespace

std::string FoldName(std::string_view cp437) {
  std::string out(cp437);
  for (char& c : out) c = static_cast<char>(Capital(static_cast<uint8_t>(c)));
  return out;
}

std::string FoldedName(const UserRecord& r) { return FoldName(FieldText(r.Name)); }

NameIndex IndexNames() {
  NameIndex index;
  ForEachUser([&](const UserRecord& r, int32_t n) {
    std::string key = FoldedName(r);
    if (!key.empty()) index[key].push_back(n);
    return true;
  });
  return index;
}
