#include "base/memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

namespace tallybrook::base {

bool Prefault(void* p, size_t n) {
#ifdef MADV_POPULATE_WRITE
  static const auto kPage = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  // Below a few pages the faults cost less than the call.
  if (p == nullptr || n < 16 * kPage) return false;
  // Only pages wholly inside the range, so that nothing outside it is touched.
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(p) + kPage - 1) & ~(kPage - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + n) & ~(kPage - 1);
  return end > begin &&
         madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE) == 0;
#else
  (void)p;
  (void)n;
  return false;
#endif
}

namespace {

constexpr size_t kHugePage = size_t{2} << 20;
// The first block: room for the longest list the service sends (10 MiB) written out pretty.
constexpr size_t kFirstBlock = size_t{64} << 20;

// An anonymous mapping of size bytes (a multiple of kHugePage) that starts on a kHugePage
// boundary, or null.
char* mapAligned(size_t size) {
  void* raw =
      mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<uintptr_t>(raw);
  const uintptr_t aligned = (start + kHugePage - 1) & ~(kHugePage - 1);
  // The slack before and after the aligned block goes back at once.
  if (aligned > start) munmap(raw, aligned - start);
  const size_t tail = kHugePage - (aligned - start);
  if (tail > 0) munmap(reinterpret_cast<void*>(aligned + size), tail);
  auto* block = reinterpret_cast<char*>(aligned);
#ifdef MADV_HUGEPAGE
  madvise(block, size, MADV_HUGEPAGE);  // a hint: without huge pages the block still works
#endif
  return block;
}

}  // namespace

LargeBuffer::~LargeBuffer() {
  if (data_ != nullptr) munmap(data_, capacity_);
}

void LargeBuffer::Append(std::string_view bytes) {
  if (bytes.size() > capacity_ - size_) grow(size_ + bytes.size());
  std::memcpy(data_ + size_, bytes.data(), bytes.size());
  size_ += bytes.size();
}

void LargeBuffer::grow(size_t need) {
  size_t size = std::max({need, capacity_ * 2, kFirstBlock});
  size = (size + kHugePage - 1) & ~(kHugePage - 1);
  char* block = mapAligned(size);
  if (block == nullptr) {
    // Address space may be limited (ulimit -v): then only what is needed.
    size = (need + kHugePage - 1) & ~(kHugePage - 1);
    block = mapAligned(size);
  }
  if (block == nullptr) throw std::bad_alloc();
  if (data_ != nullptr) {
    std::memcpy(block, data_, size_);
    munmap(data_, capacity_);
  }
  data_ = block;
  capacity_ = size;
}

}  // namespace tallybrook::base
