/*
 * Keeps purge renumberings in one binary file and carries an old record number forward through
 * them. After the 8-byte mark, each renumbering is a fixed head followed by its 16-bit places, in
 * the machine's own byte order, so RenumberingBytes and ReadRenumberings must change together.
 * NumberNow needs the list oldest first, since the place one purge gives is the index into the
 * next one's table.
 */
#include "cli/renumber.h"

#include <cstring>

#include "cli/month.h"
#include "host/store/files.h"

namespace {

constexpr char Magic[8] = {'T', 'V', 'X', 'R', 'N', 'U', 'M', '1'};
constexpr size_t HeadSize = 4 + 8 + 4;  // newest entry, time, record count

template <typename T>
void Append(std::string& out, T value) {
  out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

template <typename T>
T Take(const std::string& bytes, size_t at) {
  T value;
  std::memcpy(&value, bytes.data() + at, sizeof value);
  return value;
}

}  // namespace

bool ReadRenumberings(std::vector<Renumbering>& all, std::string& error) {
  all.clear();
  std::string path = TorvexFile(RenumberedFile), bytes;
  if (!ReadWholeFile(path, bytes)) {
    if (errno == ENOENT) return true;
    error = "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  auto damaged = [&] {
    error = path + " is damaged: where earlier purges took the records cannot be read";
    return false;
  };
  if (bytes.size() < sizeof Magic || std::memcmp(bytes.data(), Magic, sizeof Magic) != 0) return damaged();
  for (size_t at = sizeof Magic; at < bytes.size();) {
    if (bytes.size() - at < HeadSize) return damaged();
    Renumbering r;
    r.newestEntry = Take<uint32_t>(bytes, at);
    r.time = Take<int64_t>(bytes, at + 4);
    uint32_t count = Take<uint32_t>(bytes, at + 12);
    at += HeadSize;
    // Halving the bytes left, rather than doubling the count, keeps the test from overflowing. It
    // stands before resize so that a false count cannot ask for more memory than the file has
    // bytes to fill.
    if ((bytes.size() - at) / 2 < count) return damaged();
    r.to.resize(count);
    std::memcpy(r.to.data(), bytes.data() + at, size_t(count) * 2);
    at += size_t(count) * 2;
    all.push_back(std::move(r));
  }
  return true;
}

std::string RenumberingBytes(const std::vector<Renumbering>& all) {
  std::string out(Magic, sizeof Magic);
  for (const Renumbering& r : all) {
    Append(out, r.newestEntry);
    Append(out, r.time);
    Append(out, uint32_t(r.to.size()));
    out.append(reinterpret_cast<const char*>(r.to.data()), r.to.size() * 2);
  }
  return out;
}

int64_t NumberNow(const std::vector<Renumbering>& all, uint32_t entry, int64_t time, int64_t number,
                  const Renumbering*& by) {
  by = nullptr;
  for (const Renumbering& r : all) {
    if (r.newestEntry < entry || r.time < time) continue;  // the entry came after this purge
    by = &r;
    // A record past the base of then (an addition undone since) was not there.
    if (number < 0 || size_t(number) >= r.to.size() || r.to[size_t(number)] == RenumberRemoved) return -1;
    // If one purge sends record 5 to 3 and the next sends 3 to 2, the result is 2.
    number = r.to[size_t(number)];
  }
  return number;
}
