#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace term {

// A one-line spinner with a label, drawn on a terminal by a thread of its own once `delay`
// has passed, so quick work shows nothing. Stop (or the destructor) blanks the line and puts
// the cursor back at its start before it returns, so what is printed next starts clean. Only
// carriage returns and blanks move things, which even a terminal without escapes understands.
class Spinner {
 public:
  Spinner(int fd, std::string label,
          std::chrono::milliseconds delay = std::chrono::milliseconds(300));
  ~Spinner();
  Spinner(const Spinner&) = delete;
  Spinner& operator=(const Spinner&) = delete;

  void Stop();

 private:
  void run(std::chrono::milliseconds delay);

  int fd_;
  std::string label_;
  std::mutex mu_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace term
