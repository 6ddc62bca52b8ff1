/*
 * Turns a flag word into text, taking bit 31 first.
 */
#include "formats/user_record.h"

std::string FlagText(uint32_t flags) {
  std::string text(32, '-');
  for (int n = 1; n <= 32; ++n)
    if (flags & FlagBit(n)) text[n - 1] = FlagLetter(n);
  return text;
}
