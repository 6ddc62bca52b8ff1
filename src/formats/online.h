// ONLINE.PRO: the host's list of users on line, one 64-byte entry per node.
#pragma once
#include <cstddef>

struct OnlineEntry {
  // The name of the user on that node, zero-terminated unless it fills the
  // entry; what the host keeps after the terminator is not read.
  char Name[64];
};

constexpr size_t OnlineEntrySize = 64;
static_assert(sizeof(OnlineEntry) == OnlineEntrySize);
