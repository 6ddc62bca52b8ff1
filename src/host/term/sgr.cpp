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
