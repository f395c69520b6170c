#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "base/error.h"

// The file-system steps behind the account store: private directories, whole-file reads and
// atomic replacement, symbolic links and the advisory lock that orders writers.
namespace tallybrook::config::detail {

// "open <path>: permission denied", in the program's voice.
base::Error sysError(std::string_view op, std::string_view path, int err);

std::string dirOf(const std::string& path);

// mkdir -p with mode 0700 for what it creates; existing directories are left as they are.
base::Result<void> makeDirs(const std::string& dir);

// The file a path names once symbolic links of its last part are followed (a relative link is
// read from the link's directory); the path itself when it is no link or does not exist. A
// link to a file not there yet gives that file, so the first save creates it.
base::Result<std::string> resolveLinks(const std::string& path);

// The path made absolute, with the links of its directories resolved where they exist: the
// same file always gives the same text.
std::string absolutePath(const std::string& path);

// The whole content of a file; missing is true (and the text empty) when there is none.
struct FileText {
  std::string text;
  bool missing = false;
};
base::Result<FileText> readWhole(const std::string& path);

// Replaces the file at target with data in one step: a private (0600) temporary file in the
// same directory, flushed to disk, renamed over target.
base::Result<void> replaceFile(const std::string& target, std::string_view data);

// An exclusive advisory lock (flock) on a lock file, released when the object goes (also when
// the process ends, so a crash leaves nothing that blocks the next run).
class FileLock {
 public:
  // Waits up to wait for the lock on lockPath, creating the file (0600) when missing. Times out
  // with one sentence naming what is locked.
  static base::Result<FileLock> Acquire(const std::string& lockPath, const std::string& what,
                                        std::chrono::milliseconds wait);
  FileLock(FileLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  FileLock& operator=(FileLock&&) = delete;
  FileLock(const FileLock&) = delete;
  ~FileLock();

 private:
  explicit FileLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace tallybrook::config::detail
