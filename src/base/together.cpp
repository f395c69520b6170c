/*
 * Starts each job but the last on a thread of its own that carries the caller's stop token, runs
 * the last job on the calling thread, and joins every thread before returning; empty jobs are
 * skipped.
 */
#include "base/together.h"

#include <system_error>
#include <thread>

#include "base/stop.h"

namespace tallybrook::base {

void Together(std::vector<std::function<void()>> jobs) {
  std::vector<std::thread> threads;
  threads.reserve(jobs.size());
  const std::stop_token stop = CurrentStopToken();
  // The last job runs here: this thread would only wait otherwise.
  for (size_t i = 0; i + 1 < jobs.size(); ++i) {
    if (!jobs[i]) continue;
    try {
      threads.emplace_back([&job = jobs[i], stop] {
        ScopedStopToken scope(stop);
        job();
      });
    } catch (const std::system_error&) {
      // With no thread to be had, the job runs here at once, before the later jobs are started.
      jobs[i]();
    }
  }
  if (!jobs.empty() && jobs.back()) jobs.back()();
  for (auto& t : threads) t.join();
}

}  // namespace tallybrook::base
