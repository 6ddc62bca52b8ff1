// The keys the host delivers: characters as their code, cursor and editing
// keys as the PC keyboard's scan code x 256.
#pragma once
#include <cstdint>

constexpr uint16_t ScanUp = 0x4800;
constexpr uint16_t ScanDown = 0x5000;
constexpr uint16_t ScanLeft = 0x4B00;
constexpr uint16_t ScanRight = 0x4D00;
constexpr uint16_t ScanHome = 0x4700;
constexpr uint16_t ScanEnd = 0x4F00;
constexpr uint16_t ScanDelete = 0x5300;
// Keys the editors have no use for; they still arrive whole, as scan codes,
// so that none of their bytes is taken for a character.
constexpr uint16_t ScanInsert = 0x5200;
constexpr uint16_t ScanPageUp = 0x4900;
constexpr uint16_t ScanPageDown = 0x5100;
// F1 to F10 are 0x3B00 to 0x4400, F11 0x8500, F12 0x8600.
constexpr uint16_t ScanF(int n) { return static_cast<uint16_t>((n <= 10 ? 0x3A + n : 0x85 + n - 11) << 8); }
