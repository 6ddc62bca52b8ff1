// FLAGDESC.PB: the descriptions of the 32 access flags, A to Z then 1 to 6,
// 40 bytes each, zero-terminated within their bytes.
#pragma once
#include <cstddef>

constexpr size_t FlagDescriptionSize = 40;
constexpr size_t FlagDescriptionCount = 32;

struct FlagDescriptionsFile {
  char Entry[FlagDescriptionCount][FlagDescriptionSize];
};

constexpr size_t FlagDescriptionsFileSize = 1280;
static_assert(sizeof(FlagDescriptionsFile) == FlagDescriptionsFileSize);
