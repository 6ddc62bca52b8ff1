#include "host/term/sgr.h"

#include <cstdio>

std::string AttributeSgr(uint8_t attribute) {
  char sgr[24];
  snprintf(sgr, sizeof sgr, "\x1b[0%s%s;3%d;4%dm", (attribute & 0x08) ? ";1" : "", (attribute & 0x80) ? ";5" : "",
           PcToAnsi[attribute & 7], PcToAnsi[(attribute >> 4) & 7]);
  return sgr;
}
