// Key codes: characters as their code, cursor keys as PC scan code x 256.
#pragma once
#include <cstdint>

#include "host/host.h"

using KeyCode = uint16_t;

constexpr KeyCode KeyUp = ScanUp;
constexpr KeyCode KeyDown = ScanDown;
constexpr KeyCode KeyLeft = ScanLeft;
constexpr KeyCode KeyRight = ScanRight;
constexpr KeyCode KeyHome = ScanHome;
constexpr KeyCode KeyEnd = ScanEnd;
constexpr KeyCode KeyDelete = ScanDelete;
constexpr KeyCode KeyEnter = 13;
constexpr KeyCode KeyBackspace = 8;

// The next key of the local keyboard or the remote caller; waits.
KeyCode GetKey();
