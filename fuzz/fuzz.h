// What the harnesses share: a check that stops the fuzzer with a message
// (a property broken is a finding like a crash), chunk sizes drawn from the
// input, and a scratch system directory for the harnesses that run the host.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>

#include <unistd.h>

#define FUZZ_CHECK(cond, ...)                                                            \
  do {                                                                                   \
    if (!(cond)) {                                                                       \
      std::fprintf(stderr, "%s:%d: property failed: %s\n  ", __FILE__, __LINE__, #cond); \
      std::fprintf(stderr, __VA_ARGS__);                                                 \
      std::fprintf(stderr, "\n");                                                        \
      std::abort();                                                                      \
    }                                                                                    \
  } while (0)

namespace fuzz {

// Chunk lengths from 1 to limit, the same sequence for the same seed.
struct Chunks {
  uint32_t state;
  size_t limit;
  size_t Next() {
    state = state * 1103515245u + 12345u;
    return 1 + (state >> 16) % limit;
  }
};

// Feeds bytes to fn in the chunks of a Chunks sequence.
template <typename Fn>
void InChunks(std::string_view bytes, Chunks chunks, Fn fn) {
  while (!bytes.empty()) {
    size_t n = chunks.Next();
    if (n > bytes.size()) n = bytes.size();
    fn(bytes.substr(0, n));
    bytes.remove_prefix(n);
  }
}

// A fresh directory under TMPDIR (or /tmp), removed when the fuzzer exits.
inline std::string ScratchDir() {
  static std::string made;
  const char* base = std::getenv("TMPDIR");
  std::string templ = std::string(base && *base ? base : "/tmp") + "/torvex-fuzz-XXXXXX";
  if (!mkdtemp(templ.data())) {
    std::perror("mkdtemp");
    std::abort();
  }
  made = templ;
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(made, ec);
  });
  return made;
}

// Writes bytes to path, replacing it.
inline void WriteFile(const std::string& path, std::string_view bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

}  // namespace fuzz
