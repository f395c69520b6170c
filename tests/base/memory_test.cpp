// Prefaulting is only a hint to the system: what a buffer holds, and the memory around the
// range, must stay as they were, whatever the range's alignment.
#include "base/memory.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/resource.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace tallybrook::base {
namespace {

long minorFaults() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_minflt;
}

TEST(Prefault, KeepsContentsAroundAndInsideAnyRange) {
  constexpr size_t kSize = 1 << 20;
  auto buf = std::make_unique<uint8_t[]>(kSize);
  for (size_t i = 0; i < kSize; ++i) buf[i] = static_cast<uint8_t>(i * 7 + 3);
  for (auto [from, length] : {std::pair<size_t, size_t>{0, kSize},
                              {1, kSize - 2},
                              {4095, 70000},
                              {kSize - 5, 5},
                              {12, 0}}) {
    Prefault(buf.get() + from, length);
  }
  Prefault(nullptr, 1 << 20);
  for (size_t i = 0; i < kSize; ++i) {
    ASSERT_EQ(buf[i], static_cast<uint8_t>(i * 7 + 3)) << "at " << i;
  }
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;  // every store also touches the sanitizer's own pages
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// Fresh memory that was prefaulted is filled without one fault per page.
TEST(Prefault, FreshMemoryIsFilledWithoutPageFaults) {
  if (kSanitized) GTEST_SKIP() << "page faults are the sanitizer's to count here";
  constexpr size_t kSize = 8 << 20;
  void* fresh = mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(fresh, MAP_FAILED);
  const bool mapped = Prefault(fresh, kSize);
  const long before = minorFaults();
  auto* bytes = static_cast<volatile char*>(fresh);
  for (size_t i = 0; i < kSize; i += 4096) bytes[i] = 1;
  const long faults = minorFaults() - before;
  munmap(fresh, kSize);
  if (!mapped) GTEST_SKIP() << "this system cannot prefault (" << faults << " faults)";
  EXPECT_LT(faults, 64) << "pages of 8 MiB: " << kSize / 4096;
}

// Bytes appended in pieces read back in order, also across a growth of the buffer past its
// first block (64 MiB), which moves them.
TEST(LargeBuffer, KeepsEveryByteInOrderAsItGrows) {
  constexpr int kRounds = 70;
  constexpr size_t kPiece = 1 << 20;
  // Round r appends bytes (r * 31 + i) % 251: a window of one repeating run, at offset
  // (r * 31) % 251.
  std::string run(kPiece + 251, '\0');
  for (size_t i = 0; i < run.size(); ++i) run[i] = static_cast<char>(i % 251);
  auto piece = [&run](int round) {
    return std::string_view(run).substr(static_cast<size_t>(round * 31 % 251), kPiece);
  };
  LargeBuffer buf;
  EXPECT_EQ(buf.Size(), 0u);
  EXPECT_TRUE(buf.View().empty());
  for (int round = 0; round < kRounds; ++round) {
    buf.Append(piece(round));
    buf.Append("x");
  }
  ASSERT_EQ(buf.Size(), kRounds * (kPiece + 1));
  const std::string_view all = buf.View();
  for (int round = 0; round < kRounds; ++round) {
    const size_t at = round * (kPiece + 1);
    ASSERT_EQ(std::memcmp(all.data() + at, piece(round).data(), kPiece), 0) << "round " << round;
    ASSERT_EQ(all[at + kPiece], 'x') << "round " << round;
  }
}

}  // namespace
}  // namespace tallybrook::base
