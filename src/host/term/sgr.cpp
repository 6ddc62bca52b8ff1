/*
 * Turns PC attribute bytes into SGR sequences. A table built on the first call holds the full
 * sequence of each attribute, and the change between two attributes falls back on it when a
 * partial sequence will not do.
 */
#include "host/term/sgr.h"

#include <array>
#include <cstdio>

// Every screen changes colour many times: the 256 sequences are made once.
const std::string& AttributeSgr(uint8_t attribute) {
  static const std::array<std::string, 256> sequences = [] {
    std::array<std::string, 256> t;
    for (int a = 0; a < 256; ++a) {
      char sgr[24];
      snprintf(sgr, sizeof sgr, "\x1b[0%s%s;3%d;4%dm", (a & 0x08) ? ";1" : "", (a & 0x80) ? ";5" : "",
               PcToAnsi[a & 7], PcToAnsi[(a >> 4) & 7]);
      t[size_t(a)] = sgr;
    }
    return t;
  }();
  return sequences[attribute];
}

std::string SgrChange(int from, uint8_t to) {
  if (from == to) return {};
  if (from < 0 || (from & ~to & 0x88)) return AttributeSgr(to);
  // Here the two differ, so at least one code follows: 0x07 to 0x1F adds 1 and 44.
  std::string out = "\x1b[";
  auto add = [&](int code) {
    if (out.size() > 2) out += ';';
    out += std::to_string(code);
  };
  if (to & ~from & 0x08) add(1);
  if (to & ~from & 0x80) add(5);
  if ((to ^ from) & 0x07) add(30 + PcToAnsi[to & 7]);
  if ((to ^ from) & 0x70) add(40 + PcToAnsi[(to >> 4) & 7]);
  out += 'm';
  return out;
}
