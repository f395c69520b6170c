#pragma once

#include <cstddef>

namespace tallybrook::base {

// Maps in the whole pages of [p, p + n) for writing in one call, ahead of filling them. Memory
// fresh from the system otherwise costs one page fault per 4 KiB on first touch, which for a
// buffer of megabytes is a good part of the time spent filling it. Best effort: a system without
// the call leaves the pages to fault in as usual. True when the pages were mapped in here.
bool Prefault(void* p, size_t n);

}  // namespace tallybrook::base
