// The keys of a remote caller: the bytes an ANSI-BBS terminal sends, read
// through the editor's GetKey over the scripted backend's remote queue, and
// through the pure remote key decoder. The first byte picks raw bytes or a
// stream of known key forms. Properties:
// - every key is a character or a scan code of a key the host knows, and
//   no more keys come out than bytes went in;
// - a stream of known key forms gives exactly their keys: no byte of a
//   cursor key's sequence comes out as a character, and none is lost;
// - GetKey, with its waits, gives what the pure decoder gives, and the
//   decoder gives the same keys in the Linux terminals' form but for the
//   meaning of 0x7F.
#include <vector>

#include "fuzz.h"
#include "host/host.h"
#include "host/term/remotekeys.h"
#include "input/keys.h"
#include "script.h"

namespace {

using Keys = std::vector<uint16_t>;

// Every key that the bytes give, until the caller has sent nothing more.
Keys KeysByGetKey(std::string_view bytes) {
  Keys keys;
  Script::Remote(bytes);
  Script::Run([&] {
    for (;;) keys.push_back(GetKey());
  });
  FUZZ_CHECK(Script::Idle(), "bytes left unread");
  return keys;
}

bool KnownKey(uint16_t k) {
  if (k < 0x100) return true;
  for (uint16_t s :
       {ScanUp, ScanDown, ScanLeft, ScanRight, ScanHome, ScanEnd, ScanDelete, ScanInsert, ScanPageUp, ScanPageDown})
    if (k == s) return true;
  for (int n = 1; n <= 12; ++n)
    if (k == ScanF(n)) return true;
  return false;
}

std::string Show(const Keys& keys) {
  std::string s;
  for (uint16_t k : keys) s += std::to_string(k) + " ";
  return s;
}

struct Form {
  const char* bytes;
  uint16_t key;  // 0: none
};
// What an ANSI-BBS terminal sends for its keys, and sequences that are no
// key and give nothing.
// clang-format off
const Form Forms[] = {
    {"a", 'a'}, {"Q", 'Q'}, {"7", '7'}, {" ", ' '}, {"\r", 13}, {"\x08", 8}, {"\x06", 6},
    {"\xe9", 0xE9}, {"\x7f", ScanDelete},
    {"\x1b[A", ScanUp}, {"\x1b[B", ScanDown}, {"\x1b[C", ScanRight}, {"\x1b[D", ScanLeft},
    {"\x1b[H", ScanHome}, {"\x1b[K", ScanEnd}, {"\x1b[Z", 0},
};
// clang-format on
constexpr size_t FormCount = sizeof Forms / sizeof Forms[0];

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string dir = fuzz::ScratchDir();
  UserRecord caller{};
  SetFieldText(caller.Name, "Caller");
  caller.UserFlags = UfAnsi;
  fuzz::WriteFile(dir + "/USERBASE.DAT", std::string_view(reinterpret_cast<const char*>(&caller), sizeof caller));
  HostSettings settings;
  settings.systemDir = dir;
  settings.tmpPath = dir;
  settings.msgBase = dir + "/MSGBASE";
  settings.remoteLink = 1;
  std::string error;
  FUZZ_CHECK(Script::Start(settings, error), "%s", error.c_str());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  bool forms = data[0] & 1;
  std::string bytes;
  Keys expected;
  if (forms) {
    for (size_t i = 1; i < size; ++i) {
      const Form& f = Forms[data[i] % FormCount];
      bytes += f.bytes;
      if (f.key) expected.push_back(f.key);
    }
  } else {
    bytes.assign(reinterpret_cast<const char*>(data + 1), size - 1);
  }
  Keys keys = KeysByGetKey(bytes);
  // HostReadRemote's 0 means "nothing yet": a NUL inside a sequence is no
  // byte to GetKey's wait. NUL is no terminal's key, so the two paths are
  // held against each other on the bytes without it.
  std::string plain = bytes;
  std::erase(plain, '\0');
  Keys decoded = RemoteKeyDecode(RemoteKeys::Bbs, plain);
  if (plain.size() != bytes.size()) keys = KeysByGetKey(plain);
  FUZZ_CHECK(keys == decoded, "GetKey: %s\n  decoder: %s", Show(keys).c_str(), Show(decoded).c_str());
  Keys vt = RemoteKeyDecode(RemoteKeys::Vt, plain);
  FUZZ_CHECK(vt.size() == decoded.size(), "%zu keys in the vt form, %zu in the bbs form", vt.size(),
             decoded.size());
  for (size_t i = 0; i < vt.size(); ++i)
    if (vt[i] != decoded[i])
      FUZZ_CHECK(decoded[i] == ScanDelete && vt[i] == 8, "key %zu: %u against %u", i, unsigned(vt[i]),
                 unsigned(decoded[i]));
  FUZZ_CHECK(keys.size() <= bytes.size(), "%zu keys from %zu bytes", keys.size(), bytes.size());
  for (uint16_t k : keys) FUZZ_CHECK(KnownKey(k), "key %u", unsigned(k));
  if (forms) FUZZ_CHECK(keys == expected, "got: %s\n  expected: %s", Show(keys).c_str(), Show(expected).c_str());
  return 0;
}
