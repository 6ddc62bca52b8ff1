// PC text attributes in ANSI terms: the SGR sequence that selects one, and
// the colour order of both (the screen model reads the same sequences back).
#pragma once
#include <cstdint>
#include <string>

// PC colour order (BGR) against ANSI's (RGB); the map is its own inverse.
constexpr int PcToAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The sequence that selects attribute (bit 3 bright, bit 7 blink). It
// begins with 0 so that bold and blink are switched off on every terminal.
const std::string& AttributeSgr(uint8_t attribute);
