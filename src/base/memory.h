#pragma once

#include <cstddef>
#include <string_view>

namespace tallybrook::base {

// Maps in the whole pages of [p, p + n) for writing in one call, ahead of filling them. Memory
// fresh from the system otherwise costs one page fault per 4 KiB on first touch, which for a
// buffer of megabytes is a good part of the time spent filling it. Best effort: a system without
// the call leaves the pages to fault in as usual. True when the pages were mapped in here.
bool Prefault(void* p, size_t n);

// A growing run of bytes for output of megabytes, such as a long list's text, held whole
// before it is written. It is mapped straight from the system in 2 MiB-aligned blocks that the
// kernel is asked to back with huge pages: first touches then cost one fault per 2 MiB instead
// of one per 4 KiB, which on a virtual machine is most of the time spent filling megabytes of
// fresh memory. Address space is taken generously (pages cost nothing until written), so
// growing rarely moves the bytes. Where huge pages are off, the pages are ordinary ones.
class LargeBuffer {
 public:
  LargeBuffer() = default;
  ~LargeBuffer();
  LargeBuffer(const LargeBuffer&) = delete;
  LargeBuffer& operator=(const LargeBuffer&) = delete;

  // Throws std::bad_alloc when the system has no room left, as a string would.
  void Append(std::string_view bytes);
  std::string_view View() const { return {data_, size_}; }
  size_t Size() const { return size_; }

 private:
  void grow(size_t need);

  char* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

}  // namespace tallybrook::base
