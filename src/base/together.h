#pragma once

#include <functional>
#include <vector>

namespace tallybrook::base {

// Runs the jobs at the same time, each on a thread of its own that shares this thread's stop
// token (CurrentStopToken), and returns once all have finished. A job that cannot get a thread
// runs on this one. The jobs must not throw.
void Together(std::vector<std::function<void()>> jobs);

}  // namespace tallybrook::base
