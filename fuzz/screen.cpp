// The host's 80x25 screen model fed any terminal stream. Properties:
// - the cursor (and the saved cursor) stays on the screen, 1..80 x 1..25,
//   after every piece;
// - the model does not depend on how the stream was split.
#include <cstring>

#include "fuzz.h"
#include "host/term/screen.h"

namespace {

void CheckCursor() {
  FUZZ_CHECK(Screen.column >= 1 && Screen.column <= ScreenColumns && Screen.row >= 1 && Screen.row <= ScreenRows,
             "cursor at %d,%d", Screen.column, Screen.row);
  FUZZ_CHECK(Screen.savedColumn >= 1 && Screen.savedColumn <= ScreenColumns && Screen.savedRow >= 1 &&
                 Screen.savedRow <= ScreenRows,
             "saved cursor at %d,%d", Screen.savedColumn, Screen.savedRow);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

  ScreenReset();
  ScreenFeed(bytes.data(), bytes.size());
  CheckCursor();
  ScreenModel whole = Screen;

  ScreenReset();
  fuzz::InChunks(bytes, {data[0], 11}, [](std::string_view piece) {
    ScreenFeed(piece.data(), piece.size());
    CheckCursor();
  });
  FUZZ_CHECK(std::memcmp(whole.cells, Screen.cells, sizeof Screen.cells) == 0, "cells differ by the split");
  FUZZ_CHECK(whole.column == Screen.column && whole.row == Screen.row && whole.attr == Screen.attr &&
                 whole.wrapPending == Screen.wrapPending && whole.state == Screen.state &&
                 whole.params == Screen.params,
             "the model differs by the split");
  return 0;
}
