#pragma once

#include <stop_token>

namespace tallybrook::base {

// The stop token of the background work running on this thread, so that code deep below
// (a request waiting on the network) can give up when that work is no longer wanted. On
// threads that run no such work the token never stops.
std::stop_token CurrentStopToken();

// Makes token the current one of this thread for the scope; the previous one comes back at
// the end of it.
class ScopedStopToken {
 public:
  explicit ScopedStopToken(std::stop_token token);
  ~ScopedStopToken();
  ScopedStopToken(const ScopedStopToken&) = delete;
  ScopedStopToken& operator=(const ScopedStopToken&) = delete;

 private:
  std::stop_token previous_;
};

}  // namespace tallybrook::base
