// The renumberings a purge made, kept in TORVEX/RENUMBERED: journal entries
// made before a purge name the users by their old numbers, and undo takes
// each of their records to the number that user has now (or leaves it,
// where the purge removed him), never to whoever holds the old number.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

constexpr const char* RenumberedFile = "RENUMBERED";
constexpr uint16_t RenumberRemoved = 0xFFFF;

struct Renumbering {
  uint32_t newestEntry = 0;  // the journal's newest entry at the purge: it and those before name the old numbers
  int64_t time = 0;          // when the purge ran
  std::vector<uint16_t> to;  // each old record's new place from 0, or RenumberRemoved
};

// The file's renumberings, oldest first; a missing file has none. False
// with why for a file that cannot be read or is damaged.
bool ReadRenumberings(std::vector<Renumbering>& all, std::string& error);
std::string RenumberingBytes(const std::vector<Renumbering>& all);

// Record `number` (from 0) of journal entry `entry`, begun at `time`,
// taken through every purge made after the entry: its number now, or -1
// where a purge removed it (`by`: that purge; null where none applied). A
// purge counts where the entry is no newer than the journal's newest then
// and began no later: a journal emptied by hand numbers its entries from 1
// again.
int64_t NumberNow(const std::vector<Renumbering>& all, uint32_t entry, int64_t time, int64_t number,
                  const Renumbering*& by);
