/*
 * Provides the file plumbing behind saving the config: reading a file whole, following symbolic
 * links to the file they point to, creating owner-only directories, and replacing a file
 * atomically through a private temporary that is written, synced and renamed over it. Replacement
 * runs with the default-terminating signals held, and sweepTemporaries removes any temporaries
 * that still survive by matching the same name pattern replaceFile creates. FileLock takes an
 * exclusive flock with growing naps until a deadline, and turns a file system without locks into a
 * problem string rather than an error. System errors come out as "op path: message" through
 * sysError.
 */
#include "config/file.h"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace tallybrook::config::detail {
namespace {

using base::Error;
using base::Result;

// System errors read like the rest of the program's messages: "open <path>: permission denied".
std::string errText(int err) {
  // A leading capital is lowered only when the second character is not also a capital, so a word
  // written all in capitals keeps its case.
  std::string text = std::strerror(err);
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z' &&
      !(text.size() > 1 && text[1] >= 'A' && text[1] <= 'Z')) {
    text[0] = static_cast<char>(text[0] - 'A' + 'a');
  }
  return text;
}

// A single write may take fewer bytes than asked, so the loop drops what was written and retries;
// EINTR is retried, and any other error names the file as name.
Result<void> writeAll(int fd, std::string_view data, const std::string& name) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return sysError("write", name, errno);
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

// As many hops as the kernel follows before it gives up with ELOOP.
constexpr int kMaxLinks = 40;

// replaceFile and isTemporaryOf must agree on this layout: target name, this mark, then the random
// suffix.
constexpr std::string_view kTempMark = ".tmp-";
constexpr size_t kTempRandom = 6;  // the XXXXXX of mkostemp

// Holds back the signals that end a program by default while a temporary file exists; they
// arrive when it goes. A signal sent to the process may still reach another thread, which the
// next save's sweep covers.
class HoldSignals {
 public:
  // Only the calling thread's mask changes; the earlier mask is kept in before_ and restored whole
  // by the destructor, so nesting or pre-blocked signals survive.
  HoldSignals() {
    sigset_t hold;
    sigemptyset(&hold);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&hold, sig);
    ::pthread_sigmask(SIG_BLOCK, &hold, &before_);
  }
  ~HoldSignals() { ::pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
  HoldSignals(const HoldSignals&) = delete;
  HoldSignals& operator=(const HoldSignals&) = delete;

 private:
  sigset_t before_{};
};

// For name "config.json", the entry "config.json.tmp-a1B2c3" has 11+5+6 = 22 characters and
// passes; "config.json.tmp-abc" fails on length alone.
bool isTemporaryOf(std::string_view entry, std::string_view name) {
  if (entry.size() != name.size() + kTempMark.size() + kTempRandom) return false;
  if (entry.substr(0, name.size()) != name) return false;
  if (entry.substr(name.size(), kTempMark.size()) != kTempMark) return false;
  for (char c : entry.substr(name.size() + kTempMark.size())) {
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alnum) return false;
  }
  return true;
}

}  // namespace

// FileLock::Acquire calls flock through this pointer, so assigning it changes how locks are taken
// without touching Acquire.
int (*lockCall)(int fd, int op) = ::flock;

Error sysError(std::string_view op, std::string_view path, int err) {
  return Error(fmt::format("{} {}: {}", op, path, errText(err)));
}

// "a/b" gives "a", "/b" gives "/", and "b" gives ".".
std::string dirOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Parents are made first, recursively, each with mode 0700; an existing non-directory fails with
// ENOTDIR. Trailing slashes are skipped, so "a/b/" has parent "a", and a parent of "/" is not
// recursed into.
Result<void> makeDirs(const std::string& dir) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return sysError("mkdir", dir, ENOTDIR);
  }
  const auto slash = dir.find_last_not_of('/');
  if (slash != std::string::npos) {
    const auto parentEnd = dir.rfind('/', slash);
    if (parentEnd != std::string::npos && parentEnd > 0) {
      TRYV(makeDirs(dir.substr(0, parentEnd)));
    }
  }
  if (::mkdir(dir.c_str(), 0700) != 0) {
    const int err = errno;
    // Another process may have made it in the meantime.
    if (err == EEXIST && ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
    return sysError("mkdir", dir, err);
  }
  return {};
}

// Follows the chain one hop at a time, so a missing final target still yields the path to create.
// A relative target is joined to the link's own directory: link /a/cfg pointing to "x/cfg"
// continues at /a/x/cfg.
Result<std::string> resolveLinks(const std::string& path) {
  std::string p = path;
  for (int hops = 0;; ++hops) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) {
      if (errno == ENOENT || errno == ENOTDIR) return p;  // the save reports it
      return sysError("stat", p, errno);
    }
    if (!S_ISLNK(st.st_mode)) return p;
    if (hops == kMaxLinks) return sysError("open", path, ELOOP);
    // One byte more than lstat's size; 256 is used when the size reads as 0.
    std::string target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 256) + 1, '\0');
    const ssize_t n = ::readlink(p.c_str(), target.data(), target.size());
    if (n < 0) return sysError("readlink", p, errno);
    target.resize(static_cast<size_t>(n));
    p = target.front() == '/' ? target : dirOf(p) + "/" + target;
  }
}

// Only the directory goes through realpath; the final name is kept as given. A root directory
// becomes "" so the result is "/name", not "//name". When the directory cannot be resolved, a
// relative path is joined to the working directory.
std::string absolutePath(const std::string& path) {
  const auto slash = path.rfind('/');
  const std::string dir = dirOf(path);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (char* real = ::realpath(dir.c_str(), nullptr); real != nullptr) {
    std::string out = real;
    std::free(real);
    return (out == "/" ? "" : out) + "/" + name;
  }
  if (!path.empty() && path[0] == '/') return path;
  char* cwd = ::getcwd(nullptr, 0);
  if (cwd == nullptr) return path;
  std::string out = std::string(cwd) + "/" + path;
  std::free(cwd);
  return out;
}

// A missing file is no error: missing is set and text stays empty.
Result<FileText> readWhole(const std::string& path) {
  FileText out;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) {
      out.missing = true;
      return out;
    }
    return sysError("open", path, errno);
  }
  char buf[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      return sysError("read", path, err);
    }
    if (n == 0) break;
    out.text.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

// written runs after the data is in the temporary and before fsync. Every failure before the
// rename unlinks the temporary, so only a signal or crash can leave one behind.
Result<void> replaceFile(const std::string& target, std::string_view data,
                         const std::function<void()>& written) {
  const HoldSignals hold;
  // A unique name per writer, so concurrent saves never write into each other's file.
  std::string tmp = target + std::string(kTempMark) + std::string(kTempRandom, 'X');
  // mkostemp overwrites the six X's in tmp with the chosen name.
  const int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) return sysError("open", target + ".tmp", errno);
  auto fail = [&](Error e) -> Result<void> {
    ::close(fd);
    ::unlink(tmp.c_str());
    return e;
  };
  // mkstemp creates the file owner-only already; fix the exact mode against an odd umask.
  if (::fchmod(fd, 0600) != 0) return fail(sysError("chmod", tmp, errno));
  if (auto r = writeAll(fd, data, tmp); !r) return fail(r.error());
  if (written) written();
  if (::fsync(fd) != 0) return fail(sysError("sync", tmp, errno));
  if (::close(fd) != 0) {
    const int err = errno;
    ::unlink(tmp.c_str());
    return sysError("close", tmp, err);
  }
  // Because the temporary sits in the target's directory, the rename replaces the file in one
  // step: readers see the old text or the new, never a mix.
  if (::rename(tmp.c_str(), target.c_str()) != 0) {
    const int err = errno;
    ::unlink(tmp.c_str());
    return Error(fmt::format("rename {} {}: {}", tmp, target, errText(err)));
  }
  // Make the rename itself durable; a failure here leaves a correct file, so it is not reported.
  const int dfd = ::open(dirOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return {};
}

// Names are collected first and unlinked after closedir, so the directory is not changed while it
// is being read; an unreadable directory is skipped silently.
void sweepTemporaries(const std::string& target) {
  const std::string dir = dirOf(target);
  const auto slash = target.rfind('/');
  const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return;
  std::vector<std::string> stale;
  while (const dirent* e = ::readdir(d)) {
    if (isTemporaryOf(e->d_name, name)) stale.emplace_back(e->d_name);
  }
  ::closedir(d);
  for (const auto& entry : stale) ::unlink((dir + "/" + entry).c_str());
}

// The lock is on lockPath, a file separate from the data, so it survives the rename of the data
// file. With the default wait the naps go 1, 2, 4 ... 32, then 50 ms each until ten seconds have
// passed.
Result<FileLock> FileLock::Acquire(const std::string& lockPath, const std::string& what,
                                   std::chrono::milliseconds wait) {
  const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return sysError("open", lockPath, errno);
  FileLock lock(fd);
  const auto deadline = std::chrono::steady_clock::now() + wait;
  // Short naps first: the other writer usually holds the lock for a few milliseconds.
  auto nap = std::chrono::milliseconds(1);
  for (;;) {
    if (lockCall(fd, LOCK_EX | LOCK_NB) == 0) return lock;
    if (errno == EINTR) continue;
    // The returned lock has fd -1 and problem_ set, so the caller goes on without a lock and can
    // report why.
    if (errno != EWOULDBLOCK) {
      // No lock to be had here at all; waiting would not help.
      lock.problem_ = errText(errno);
      ::close(lock.fd_);
      lock.fd_ = -1;
      return lock;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) {
      return Error(
          fmt::format(
              "another tallybrook process is still changing {}; try again when it has finished",
              what),
          0, &kLockBusy);
    }
    // The nap is cut to the time left, so the deadline is never overslept.
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(nap, deadline - now));
    nap = std::min(nap * 2, std::chrono::milliseconds(50));
  }
}

// Closing the descriptor releases the flock.
FileLock::~FileLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace tallybrook::config::detail
