// PC text attributes in ANSI terms: the SGR sequence that selects one, and
// the colour order of both (the screen model reads the same sequences back).
#pragma once
#include <cstdint>
#include <string>

// PC colour order (BGR) against ANSI's (RGB); the map is its own inverse.
constexpr int PcToAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The sequence that selects attribute (bit 3 bright, bit 7 blink). It
// begins with 0 so that bold and blink are switched off on every terminal,
// and names both colours, so that the terminal's own defaults never show.
const std::string& AttributeSgr(uint8_t attribute);

// The shortest sequence from attribute `from` (-1: not known) to `to`, empty
// when they are the same: only what changes, unless bold or blink must go
// off, which old BBS terminals do only with 0 (they know SGR 0, 1, 5,
// 30-37 and 40-47 and no more).
std::string SgrChange(int from, uint8_t to);
