#pragma once

#include <chrono>
#include <functional>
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
// same directory, flushed to disk, renamed over target. Interrupting signals (SIGINT, SIGTERM,
// SIGHUP, SIGQUIT) wait until the temporary file is renamed or removed, so none is left
// behind holding tokens. written, when set, runs once the data is in the temporary file.
base::Result<void> replaceFile(const std::string& target, std::string_view data,
                               const std::function<void()>& written = {});

// Removes the temporary files replaceFile makes for target ("<name>.tmp-XXXXXX"), left by a
// writer that was killed outright. Only the holder of target's lock may call it: any other
// writer's file would be a live one.
void sweepTemporaries(const std::string& target);

// The lock is busy: another process is changing the file.
inline constexpr base::ErrorKind kLockBusy{"lock busy"};

// An exclusive advisory lock (flock) on a lock file, released when the object goes (also when
// the process ends, so a crash leaves nothing that blocks the next run).
class FileLock {
 public:
  // Waits up to wait for the lock on lockPath, creating the file (0600) when missing. Times out
  // with one sentence naming what is locked (of kind kLockBusy). When locking fails for any
  // other reason (ENOLCK on an NFS home mounted without locking) the lock is held() false and
  // problem() says why; the caller goes on without it.
  static base::Result<FileLock> Acquire(const std::string& lockPath, const std::string& what,
                                        std::chrono::milliseconds wait);
  bool held() const { return fd_ >= 0; }
  const std::string& problem() const { return problem_; }
  FileLock(FileLock&& other) noexcept : fd_(other.fd_), problem_(std::move(other.problem_)) {
    other.fd_ = -1;
  }
  FileLock& operator=(FileLock&&) = delete;
  FileLock(const FileLock&) = delete;
  ~FileLock();

 private:
  explicit FileLock(int fd) : fd_(fd) {}
  int fd_ = -1;
  std::string problem_;
};

// The flock call FileLock makes; tests put in one that fails as a file system without locks
// does.
extern int (*lockCall)(int fd, int op);

}  // namespace tallybrook::config::detail
