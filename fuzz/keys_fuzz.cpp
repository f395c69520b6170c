// The key decoder: the same bytes give the same keys whether they arrive at once, byte by byte
// or in chunks of any size, and every key is well formed.
#include "fuzz.h"
#include "term/keys.h"

namespace {

using term::KeyDecoder;
using term::KeyMsg;

std::vector<KeyMsg> feedInChunks(std::string_view bytes, uint8_t seed) {
  // Chunk sizes start at 1 to 7 and then follow size = 1 + (size * 5 + seed) % 11, staying within
  // 1 to 11; for seed 3 they run 4, 2, 3, and so on.
  KeyDecoder d;
  std::vector<KeyMsg> keys;
  size_t size = 1 + seed % 7;
  while (!bytes.empty()) {
    const size_t n = std::min(size, bytes.size());
    for (auto& k : d.Feed(bytes.substr(0, n))) keys.push_back(std::move(k));
    bytes.remove_prefix(n);
    size = 1 + (size * 5 + seed) % 11;
  }
  for (auto& k : d.Flush()) keys.push_back(std::move(k));
  // After Flush, the decoder must hold nothing back.
  FUZZ_CHECK(!d.Pending(), "bytes held back after Flush");
  return keys;
}

std::string show(const std::vector<KeyMsg>& keys) {
  std::string out;
  for (const auto& k : keys) out += fuzz::Show(k.name) + (k.paste ? "(paste) " : " ");
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  const uint8_t seed = in.Byte();
  const std::string_view bytes = in.Rest();

  KeyDecoder all;
  // The reference reading passes all bytes in a single Feed, then a Flush.
  std::vector<KeyMsg> once = all.Feed(bytes);
  for (auto& k : all.Flush()) once.push_back(std::move(k));
  const std::vector<KeyMsg> single = [&] {
    KeyDecoder d;
    std::vector<KeyMsg> keys;
    for (char c : bytes) {
      for (auto& k : d.Feed(std::string_view(&c, 1))) keys.push_back(std::move(k));
    }
    for (auto& k : d.Flush()) keys.push_back(std::move(k));
    return keys;
  }();
  const std::vector<KeyMsg> chunked = feedInChunks(bytes, seed);

  const std::string input = fuzz::Show(bytes);
  // The byte-by-byte and chunked readings must give exactly the same keys as the whole-input
  // reading.
  FUZZ_CHECK(single == once, input + "\nwhole:  " + show(once) + "\nsingle: " + show(single));
  FUZZ_CHECK(chunked == once, input + "\nwhole:   " + show(once) + "\nchunked: " + show(chunked));
  for (const KeyMsg& k : once) {
    FUZZ_CHECK(!k.name.empty(), input);
    // The paste flag is set exactly when the key's name is "paste".
    FUZZ_CHECK(k.paste == (k.name == "paste"), input);
    // A key that is not a paste and carries text must have that text as its name.
    if (!k.paste && !k.text.empty()) FUZZ_CHECK(k.text == k.name, input + " " + show({k}));
  }
  return 0;
}
