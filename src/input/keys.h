// Key codes: characters as their code, cursor keys as PC scan code x 256.
#pragma once
#include <cstdint>

using KeyCode = uint16_t;

constexpr KeyCode KeyUp = 0x4800;
constexpr KeyCode KeyDown = 0x5000;
constexpr KeyCode KeyLeft = 0x4B00;
constexpr KeyCode KeyRight = 0x4D00;
constexpr KeyCode KeyHome = 0x4700;
constexpr KeyCode KeyEnd = 0x4F00;
constexpr KeyCode KeyDelete = 0x5300;
constexpr KeyCode KeyEnter = 13;
constexpr KeyCode KeyBackspace = 8;

// The next key of the local keyboard or the remote caller; waits.
KeyCode GetKey();
