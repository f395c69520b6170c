#include "config/config.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/env.h"
#include "config/file.h"

namespace tallybrook::config {
namespace {

namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/tb-config-test-XXXXXX";
    const char* p = ::mkdtemp(tmpl);
    if (p != nullptr) path_ = p;
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }

 private:
  std::string path_;
};

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void writeFile(const std::string& path, const std::string& data) {
  std::ofstream(path, std::ios::binary) << data;
}

mode_t modeOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

std::set<std::string> entries(const std::string& dir) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

base::MapEnv envFor(const std::string& path) { return base::MapEnv({{"TALLYBROOK_CONFIG", path}}); }

Account account(std::string email, std::string server, std::string org = "Acme") {
  Account a;
  a.Server = std::move(server);
  a.Email = std::move(email);
  a.Token = "tok";
  a.OrgID = "org_1";
  a.OrgName = std::move(org);
  a.Role = "Owner";
  a.Plan = "Starter";
  return a;
}

base::Time at(std::string_view rfc3339) {
  auto t = base::Time::ParseRFC3339(rfc3339);
  EXPECT_TRUE(t.ok()) << rfc3339;
  return t.ok() ? *t : base::Time();
}

// ---- file ----

TEST(ConfigFile, FirstSaveCreatesPrivateDirectoriesAndFile) {
  TempDir tmp;
  const std::string path = tmp / "a/b/config.json";
  auto env = envFor(path);

  auto c = Load(env);
  ASSERT_TRUE(c.ok()) << c.error().Text();
  EXPECT_EQ(c->path(), path);
  EXPECT_TRUE(c->Accounts.empty());
  EXPECT_EQ(c->Current, "");
  EXPECT_FALSE(fs::exists(tmp / "a")) << "loading must not write anything";

  Account a = account("Ann@Example.com", "https://api.example.com");
  a.ExpiresAt = at("2030-01-02T03:04:05Z");
  c->Upsert(a);
  auto saved = c->Save();
  ASSERT_TRUE(saved.ok()) << saved.error().Text();

  EXPECT_EQ(modeOf(tmp / "a"), 0700u);
  EXPECT_EQ(modeOf(tmp / "a/b"), 0700u);
  EXPECT_EQ(modeOf(path), 0600u);
  EXPECT_EQ(readFile(path),
            "{\n"
            "  \"current\": \"ann@example.com @ api.example.com\",\n"
            "  \"accounts\": [\n"
            "    {\n"
            "      \"server\": \"https://api.example.com\",\n"
            "      \"email\": \"Ann@Example.com\",\n"
            "      \"token\": \"tok\",\n"
            "      \"orgId\": \"org_1\",\n"
            "      \"orgName\": \"Acme\",\n"
            "      \"role\": \"Owner\",\n"
            "      \"plan\": \"Starter\",\n"
            "      \"expiresAt\": \"2030-01-02T03:04:05Z\"\n"
            "    }\n"
            "  ]\n"
            "}");
  EXPECT_EQ(entries(tmp / "a/b"), (std::set<std::string>{"config.json", "config.json.lock"}));
}

TEST(ConfigFile, ExistingDirectoryModeIsLeftAlone) {
  TempDir tmp;
  ASSERT_EQ(::mkdir((tmp / "shared").c_str(), 0755), 0);
  ::chmod((tmp / "shared").c_str(), 0755);
  Config c(tmp / "shared/config.json");
  ASSERT_TRUE(c.Save().ok());
  EXPECT_EQ(modeOf(tmp / "shared"), 0755u);
  EXPECT_EQ(modeOf(tmp / "shared/config.json"), 0600u);
}

TEST(ConfigFile, AccountsListNullVersusEmpty) {
  TempDir tmp;
  const std::string path = tmp / "config.json";
  Config c(path);
  ASSERT_TRUE(c.Save().ok());
  EXPECT_EQ(readFile(path), "{\n  \"accounts\": null\n}");

  c.Upsert(account("a@x.io", "https://api.x.io"));
  c.Remove(c.Accounts[0].ID());
  ASSERT_TRUE(c.Save().ok());
  EXPECT_EQ(readFile(path), "{\n  \"accounts\": []\n}");

  // An empty array read back is written back as an empty array.
  auto loaded = Load(envFor(path));
  ASSERT_TRUE(loaded.ok());
  ASSERT_TRUE(loaded->Save().ok());
  EXPECT_EQ(readFile(path), "{\n  \"accounts\": []\n}");

  loaded->Upsert(account("a@x.io", "https://api.x.io"));
  loaded->Clear();
  EXPECT_TRUE(loaded->Accounts.empty());
  EXPECT_EQ(loaded->Current, "");
  ASSERT_TRUE(loaded->Save().ok());
  EXPECT_EQ(readFile(path), "{\n  \"accounts\": null\n}");
}

TEST(ConfigFile, RoundTripKeepsFieldsAndTimeText) {
  TempDir tmp;
  const std::string path = tmp / "config.json";
  Config c(path);
  Account a = account("bo@x.io", "http://localhost:8080", "Bo's \"Shop\"");
  a.ExpiresAt = at("2025-03-04T05:06:07.25+02:00");
  Account b = account("cy@y.io", "https://api.y.io");  // zero expiry
  c.Upsert(a);
  c.Upsert(b);
  ASSERT_TRUE(c.Save().ok());
  // Stored in UTC, the one form that reads back to the same instant for every zone.
  EXPECT_NE(readFile(path).find("\"expiresAt\": \"2025-03-04T03:06:07.25Z\""), std::string::npos);
  EXPECT_NE(readFile(path).find("\"expiresAt\": \"0001-01-01T00:00:00Z\""), std::string::npos);

  auto l = Load(envFor(path));
  ASSERT_TRUE(l.ok()) << l.error().Text();
  ASSERT_EQ(l->Accounts.size(), 2u);
  const Account& got = l->Accounts[0];
  EXPECT_EQ(got.Server, a.Server);
  EXPECT_EQ(got.Email, a.Email);
  EXPECT_EQ(got.Token, a.Token);
  EXPECT_EQ(got.OrgID, a.OrgID);
  EXPECT_EQ(got.OrgName, a.OrgName);
  EXPECT_EQ(got.Role, a.Role);
  EXPECT_EQ(got.Plan, a.Plan);
  EXPECT_EQ(got.ExpiresAt, a.ExpiresAt);
  EXPECT_EQ(got.ExpiresAt.RFC3339(), "2025-03-04T03:06:07.25Z");
  EXPECT_TRUE(l->Accounts[1].ExpiresAt.IsZero());
  EXPECT_EQ(l->Current, b.ID());

  const std::string before = readFile(path);
  ASSERT_TRUE(l->Save().ok());
  EXPECT_EQ(readFile(path), before);
}

TEST(ConfigFile, LoadReadsExpiriesWrittenWithAZoneOffset) {
  TempDir tmp;
  const std::string path = tmp / "config.json";
  writeFile(path,
            R"({"accounts": [{"email": "a@b.c", "expiresAt": "2025-03-04T05:06:07.25+02:00"}]})");
  auto c = Load(envFor(path));
  ASSERT_TRUE(c.ok()) << c.error().Text();
  ASSERT_EQ(c->Accounts.size(), 1u);
  EXPECT_EQ(c->Accounts[0].ExpiresAt, at("2025-03-04T03:06:07.25Z"));
}

TEST(ConfigFile, LoadAcceptsNullMissingAndUnknownMembers) {
  TempDir tmp;
  const std::string path = tmp / "config.json";
  struct Case {
    std::string content;
    size_t accounts;
    std::string current;
  } cases[] = {
      {R"({"accounts": null})", 0, ""},
      {R"({"current": "x"})", 0, "x"},
      {R"({"accounts": []})", 0, ""},
      {"null", 0, ""},
      {R"({"extra": {"deep": [1,2]}, "accounts": [{"email": "a@b.c", "colour": "red"}, null]})", 2,
       ""},
  };
  for (const auto& tc : cases) {
    writeFile(path, tc.content);
    auto c = Load(envFor(path));
    ASSERT_TRUE(c.ok()) << tc.content << ": " << c.error().Text();
    EXPECT_EQ(c->Accounts.size(), tc.accounts) << tc.content;
    EXPECT_EQ(c->Current, tc.current) << tc.content;
  }
  // Unknown members are not written back.
  ASSERT_TRUE(Load(envFor(path))->Save().ok());
  EXPECT_EQ(readFile(path).find("colour"), std::string::npos);
  EXPECT_EQ(readFile(path).find("extra"), std::string::npos);
}

TEST(ConfigFile, LoadRejectsContentThatIsNotAConfig) {
  TempDir tmp;
  const std::string path = tmp / "config.json";
  const std::string prefix = path + " is not valid JSON (delete it to start over): ";
  for (std::string content :
       {"   ", "{", "not json", R"({"accounts": 5})", R"({"current": 1})",
        R"({"accounts": [{"email": 7}]})", R"({"accounts": [{"expiresAt": "yesterday"}]})",
        R"([1])", R"({"accounts": [3]})", "{} {}"}) {
    writeFile(path, content);
    auto c = Load(envFor(path));
    ASSERT_FALSE(c.ok()) << content;
    EXPECT_EQ(c.error().Text().rfind(prefix, 0), 0u) << c.error().Text();
    EXPECT_GT(c.error().Text().size(), prefix.size()) << "the decoder's reason is kept";
  }
}

TEST(ConfigFile, UnreadableFileGivesTheReadError) {
  TempDir tmp;
  ASSERT_EQ(::mkdir((tmp / "config.json").c_str(), 0700), 0);
  auto c = Load(envFor(tmp / "config.json"));
  ASSERT_FALSE(c.ok());
  EXPECT_EQ(c.error().Text(), "read " + (tmp / "config.json") + ": is a directory");

  if (::geteuid() != 0) {  // root reads anything
    writeFile(tmp / "locked.json", "{}");
    ::chmod((tmp / "locked.json").c_str(), 0);
    auto l = Load(envFor(tmp / "locked.json"));
    ASSERT_FALSE(l.ok());
    EXPECT_EQ(l.error().Text(), "open " + (tmp / "locked.json") + ": permission denied");
  }
}

TEST(ConfigFile, FailedSaveKeepsThePreviousFileAndLeavesNoTemporaryFile) {
  TempDir tmp;
  // The directory cannot be created: a file stands in its place.
  writeFile(tmp / "blocker", "x");
  Config blocked(tmp / "blocker/config.json");
  auto r = blocked.Save();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().Text(), "mkdir " + (tmp / "blocker") + ": not a directory");

  // The rename fails: a non-empty directory is where the file should go.
  ASSERT_EQ(::mkdir((tmp / "config.json").c_str(), 0700), 0);
  writeFile(tmp / "config.json/keep", "old");
  Config c(tmp / "config.json");
  c.Upsert(account("a@x.io", "https://api.x.io"));
  auto s = c.Save();
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().Text().rfind("rename " + (tmp / "config.json.tmp-"), 0), 0u)
      << s.error().Text();
  EXPECT_EQ(readFile(tmp / "config.json/keep"), "old");
  EXPECT_EQ(entries(tmp.path()),
            (std::set<std::string>{"blocker", "config.json", "config.json.lock"}));
}

// A signal that arrives while the temporary file exists waits for the rename: the process
// ends with the new file in place and no copy of it beside.
TEST(ConfigFile, SignalDuringASaveLeavesNoTemporaryFile) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(sig);
    TempDir tmp;
    const std::string path = tmp / "config.json";
    writeFile(path, "old");
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::signal(sig, SIG_DFL);
      auto r = detail::replaceFile(path, "new", [sig] { ::kill(::getpid(), sig); });
      ::_exit(r.ok() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the signal still ends the process";
    EXPECT_EQ(WTERMSIG(status), sig);
    EXPECT_EQ(readFile(path), "new");
    EXPECT_EQ(entries(tmp.path()), std::set<std::string>{"config.json"});
  }
}

// A writer killed outright (SIGKILL) leaves its temporary file; the next save removes every
// such file of its own name and nothing else.
TEST(ConfigFile, SaveSweepsTemporaryFilesLeftByAnEarlierWriter) {
  TempDir tmp;
  const std::string path = tmp / "config.json";
  const std::set<std::string> left = {"config.json.tmp-a1B2c3", "config.json.tmp-ZZZZZZ"};
  const std::set<std::string> others = {"config.json.tmp-abc", "config.json.tmp-abcdefg",
                                        "config.json.tmp-ab.def", "other.json.tmp-a1B2c3",
                                        "config.json.bak"};
  for (const auto& name : left) writeFile(tmp / name, R"({"token":"secret"})");
  for (const auto& name : others) writeFile(tmp / name, "keep");
  Config c(path);
  c.Upsert(account("a@x.io", "https://api.x.io"));
  ASSERT_TRUE(c.Save().ok());
  std::set<std::string> want = others;
  want.insert({"config.json", "config.json.lock"});
  EXPECT_EQ(entries(tmp.path()), want);
}

// Without locks on the file system (ENOLCK on NFS), a save still goes through, atomically,
// and says why it went without the lock.
TEST(ConfigFile, NoLocksOnTheFileSystemSavesWithoutTheLock) {
  struct Case {
    int err;
    std::string problem;
  };
  const Case cases[] = {{ENOLCK, "no locks available"},
                        {EOPNOTSUPP, "operation not supported"},
                        {EINVAL, "invalid argument"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.problem);
    TempDir tmp;
    const std::string path = tmp / "config.json";
    auto cfg = Load(envFor(path));
    ASSERT_TRUE(cfg.ok());
    writeFile(tmp / "config.json.tmp-a1B2c3", "another writer's file");
    static int failWith = 0;
    failWith = c.err;
    detail::lockCall = [](int, int) {
      errno = failWith;
      return -1;
    };
    auto r = cfg->Update([](Config& x) { x.Upsert(account("a@x.io", "https://x.io")); });
    detail::lockCall = ::flock;
    ASSERT_TRUE(r.ok()) << r.error().Text();
    EXPECT_EQ(cfg->LockProblem(), c.problem);
    auto loaded = Load(envFor(path));
    ASSERT_TRUE(loaded.ok());
    EXPECT_EQ(loaded->Accounts.size(), 1u);
    EXPECT_EQ(readFile(tmp / "config.json.tmp-a1B2c3"), "another writer's file")
        << "without the lock, another writer's temporary file may be a live one";
    ASSERT_TRUE(cfg->Update([](Config& x) { x.Clear(); }).ok());
    EXPECT_EQ(cfg->LockProblem(), "") << "a locked save says nothing";
  }
}

TEST(ConfigFile, ConcurrentSavesFromManyProcessesLeaveOneWholeFile) {
  TempDir tmp;
  const std::string path = tmp / "dir/config.json";
  constexpr int kWriters = 50;
  constexpr int kSavesEach = 5;

  // What each writer writes, produced by the same code in a file of its own.
  auto configOf = [&](int i, const std::string& p) {
    Config c(p);
    Account a = account("user" + std::to_string(i) + "@x.io", "https://api.x.io",
                        std::string(static_cast<size_t>(200 + i * 37), 'o'));
    c.Upsert(a);
    return c;
  };
  std::set<std::string> expected;
  ASSERT_EQ(::mkdir((tmp / "expected").c_str(), 0700), 0);
  for (int i = 0; i < kWriters; ++i) {
    const std::string p = tmp / ("expected/" + std::to_string(i));
    ASSERT_TRUE(configOf(i, p).Save().ok());
    expected.insert(readFile(p));
  }
  ASSERT_EQ(expected.size(), static_cast<size_t>(kWriters));

  std::vector<pid_t> children;
  for (int i = 0; i < kWriters; ++i) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      Config c = configOf(i, path);
      int failures = 0;
      for (int k = 0; k < kSavesEach; ++k) failures += c.Save().ok() ? 0 : 1;
      ::_exit(failures == 0 ? 0 : 1);
    }
    children.push_back(pid);
  }
  int failed = 0;
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++failed;
  }
  EXPECT_EQ(failed, 0);

  const std::string content = readFile(path);
  EXPECT_EQ(expected.count(content), 1u) << content.substr(0, 200);
  auto loaded = Load(envFor(path));
  ASSERT_TRUE(loaded.ok()) << loaded.error().Text();
  EXPECT_EQ(loaded->Accounts.size(), 1u);
  EXPECT_EQ(entries(tmp / "dir"), (std::set<std::string>{"config.json", "config.json.lock"}));
  EXPECT_EQ(modeOf(path), 0600u);
}

// Runs body in kProcs child processes at once; true when every child exited 0.
bool inProcesses(int count, const std::function<bool(int)>& body) {
  std::vector<pid_t> children;
  for (int i = 0; i < count; ++i) {
    const pid_t pid = ::fork();
    if (pid < 0) return false;
    if (pid == 0) ::_exit(body(i) ? 0 : 1);
    children.push_back(pid);
  }
  bool ok = true;
  for (pid_t pid : children) {
    int status = 0;
    ok = ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0 && ok;
  }
  return ok;
}

TEST(ConfigFile, ConcurrentUpdatesFromManyProcessesKeepEveryChange) {
  TempDir tmp;
  const std::string path = tmp / "dir/config.json";
  constexpr int kWriters = 24;
  // Each writer loads first, as a command does, and changes the file a few times from there.
  const bool ok = inProcesses(kWriters, [&](int i) {
    auto c = Load(envFor(path));
    if (!c) return false;
    const std::string email = "user" + std::to_string(i) + "@x.io";
    for (int k = 0; k < 3; ++k) {
      Account a = account(email, "https://api.x.io", "Org " + std::to_string(k));
      if (!c->Update([&a](Config& fresh) { fresh.Upsert(a); })) return false;
    }
    return c->Find(email) != nullptr;
  });
  EXPECT_TRUE(ok);

  auto loaded = Load(envFor(path));
  ASSERT_TRUE(loaded.ok()) << loaded.error().Text();
  std::set<std::string> emails;
  for (const auto& a : loaded->Accounts) {
    emails.insert(a.Email);
    EXPECT_EQ(a.OrgName, "Org 2") << a.Email;
  }
  EXPECT_EQ(emails.size(), static_cast<size_t>(kWriters));
  EXPECT_EQ(loaded->Accounts.size(), static_cast<size_t>(kWriters));
  // The lock file stays (removing it would race); no temporary file does.
  EXPECT_EQ(entries(tmp / "dir"), (std::set<std::string>{"config.json", "config.json.lock"}));
}

TEST(ConfigFile, UpdateAppliesTheChangeToTheFileAsItIsNow) {
  TempDir tmp;
  const std::string path = tmp / "config.json";
  auto mine = Load(envFor(path));
  ASSERT_TRUE(mine.ok());
  // Another program signs in after this one loaded.
  auto other = Load(envFor(path));
  ASSERT_TRUE(other.ok());
  ASSERT_TRUE(other->Update([](Config& c) { c.Upsert(account("b@x.io", "https://x.io")); }).ok());

  ASSERT_TRUE(mine->Update([](Config& c) { c.Upsert(account("a@x.io", "https://x.io")); }).ok());
  ASSERT_EQ(mine->Accounts.size(), 2u) << "this Config is now what was saved";
  EXPECT_EQ(mine->Current, "a@x.io @ x.io");
  auto loaded = Load(envFor(path));
  ASSERT_TRUE(loaded.ok());
  EXPECT_EQ(loaded->Accounts.size(), 2u);
}

TEST(ConfigFile, LockedFileTimesOutWithOneSentenceAndChangesNothing) {
  TempDir tmp;
  const std::string path = tmp / "config.json";
  auto c = Load(envFor(path));
  ASSERT_TRUE(c.ok());
  ASSERT_TRUE(c->Update([](Config& x) { x.Upsert(account("a@x.io", "https://x.io")); }).ok());
  const std::string before = readFile(path);

  const int held = ::open((path + ".lock").c_str(), O_RDWR);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  // The lock belongs to this open file; a second one, as another process would hold, must wait.
  const auto r = c->Update([](Config& x) { x.Clear(); }, std::chrono::milliseconds(150));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().Text(), "another tallybrook process is still changing " + path +
                                  "; try again when it has finished");
  EXPECT_TRUE(base::Is(r.error(), detail::kLockBusy)) << "a reader can tell it and skip";
  EXPECT_EQ(c->Accounts.size(), 1u) << "a failed update leaves the Config as it was";
  EXPECT_EQ(readFile(path), before);
  const auto s = c->Save(std::chrono::milliseconds(50));
  EXPECT_FALSE(s.ok());

  ::close(held);  // released: the next change goes through at once
  EXPECT_TRUE(c->Update([](Config& x) { x.Clear(); }, std::chrono::milliseconds(150)).ok());
}

TEST(ConfigFile, SymlinkedFileIsUpdatedWhereItPoints) {
  TempDir tmp;
  ASSERT_EQ(::mkdir((tmp / "dotfiles").c_str(), 0700), 0);
  ASSERT_EQ(::mkdir((tmp / "home").c_str(), 0700), 0);
  writeFile(tmp / "dotfiles/tallybrook.json", "");
  // A relative link, as dotfile managers make them, through a second link.
  ASSERT_EQ(::symlink("../dotfiles/tallybrook.json", (tmp / "home/real-link").c_str()), 0);
  ASSERT_EQ(::symlink("real-link", (tmp / "home/config.json").c_str()), 0);
  const std::string path = tmp / "home/config.json";

  auto c = Load(envFor(path));
  ASSERT_TRUE(c.ok()) << c.error().Text();
  ASSERT_TRUE(c->Update([](Config& x) { x.Upsert(account("a@x.io", "https://x.io")); }).ok());
  ASSERT_TRUE(c->Update([](Config& x) { x.Upsert(account("b@x.io", "https://x.io")); }).ok());

  struct stat st {};
  ASSERT_EQ(::lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays a link";
  EXPECT_EQ(modeOf(tmp / "dotfiles/tallybrook.json"), 0600u);
  auto loaded = Load(envFor(tmp / "dotfiles/tallybrook.json"));
  ASSERT_TRUE(loaded.ok());
  EXPECT_EQ(loaded->Accounts.size(), 2u);
  EXPECT_EQ(entries(tmp / "dotfiles"), std::set<std::string>{"tallybrook.json"});
  EXPECT_EQ(entries(tmp / "home"),
            (std::set<std::string>{"config.json", "config.json.lock", "real-link"}));

  // A link to a file not made yet: the first save makes the file it names.
  ASSERT_EQ(::symlink((tmp / "dotfiles/new.json").c_str(), (tmp / "home/fresh.json").c_str()), 0);
  Config fresh(tmp / "home/fresh.json");
  ASSERT_TRUE(fresh.Update([](Config& x) { x.Upsert(account("a@x.io", "https://x.io")); }).ok());
  ASSERT_EQ(::lstat((tmp / "home/fresh.json").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(modeOf(tmp / "dotfiles/new.json"), 0600u);

  // A loop fails like opening it would.
  ASSERT_EQ(::symlink("loop", (tmp / "home/loop").c_str()), 0);
  Config loop(tmp / "home/loop");
  const auto r = loop.Save();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().Text(),
            "open " + (tmp / "home/loop") + ": too many levels of symbolic links");
}

TEST(ConfigFile, EmptyFileHoldsNoAccounts) {
  TempDir tmp;
  const std::string path = tmp / "config.json";
  writeFile(path, "");
  auto c = Load(envFor(path));
  ASSERT_TRUE(c.ok()) << c.error().Text();
  EXPECT_TRUE(c->Accounts.empty());
  EXPECT_TRUE(c->AccountsNull());
  ASSERT_TRUE(c->Update([](Config& x) { x.Upsert(account("a@x.io", "https://x.io")); }).ok());
  auto loaded = Load(envFor(path));
  ASSERT_TRUE(loaded.ok());
  EXPECT_EQ(loaded->Accounts.size(), 1u);
}

// ---- Path ----

TEST(ConfigPath, Sources) {
  struct Case {
    std::map<std::string, std::string> env;
    std::string want;
  } cases[] = {
      {{{"TALLYBROOK_CONFIG", " rel/odd name.json "}, {"HOME", "/home/u"}}, " rel/odd name.json "},
      {{{"XDG_CONFIG_HOME", "/xdg"}, {"HOME", "/home/u"}}, "/xdg/tallybrook/config.json"},
      {{{"XDG_CONFIG_HOME", "relative"}, {"HOME", "/home/u"}},
       "/home/u/.config/tallybrook/config.json"},
      {{{"TALLYBROOK_CONFIG", ""}, {"HOME", "/home/u"}}, "/home/u/.config/tallybrook/config.json"},
  };
  for (const auto& tc : cases) {
    auto p = Path(base::MapEnv(tc.env));
    ASSERT_TRUE(p.ok()) << p.error().Text();
    EXPECT_EQ(*p, tc.want);
  }
}

TEST(ConfigPath, NoDirectoryIsAnError) {
  auto p = Path(base::MapEnv());
  ASSERT_FALSE(p.ok());
  EXPECT_EQ(p.error().Text(),
            "cannot find a config directory: neither $XDG_CONFIG_HOME nor $HOME are defined");
  auto l = Load(base::MapEnv());
  ASSERT_FALSE(l.ok());
  EXPECT_EQ(l.error().Text(), p.error().Text());
}

// ---- accounts ----

TEST(Accounts, IDLowerCasesEmailAndKeepsHostCase) {
  EXPECT_EQ(account("Ann@Example.COM", "https://API.Example.com:8443/v").ID(),
            "ann@example.com @ API.Example.com:8443");
  EXPECT_EQ(account("a@b.c", "not a url").ID(), "a@b.c @ not a url");
}

TEST(Accounts, UpsertReplacesInPlaceByIDAndMakesCurrent) {
  Config c;
  c.Upsert(account("first@x.io", "https://api.x.io"));
  c.Upsert(account("ann@x.io", "https://api.x.io"));
  Account again = account("ANN@X.IO", "https://api.x.io", "Renamed");
  c.Upsert(again);
  ASSERT_EQ(c.Accounts.size(), 2u);
  EXPECT_EQ(c.Accounts[1].Email, "ANN@X.IO");
  EXPECT_EQ(c.Accounts[1].OrgName, "Renamed");
  EXPECT_EQ(c.Current, "ann@x.io @ api.x.io");

  c.Upsert(account("ann@x.io", "https://api.x.io:8443"));  // another port
  c.Upsert(account("ann@x.io", "http://localhost:8080"));  // another host
  EXPECT_EQ(c.Accounts.size(), 4u);
  EXPECT_EQ(c.Current, "ann@x.io @ localhost:8080");
  ASSERT_NE(c.Active(), nullptr);
  EXPECT_EQ(c.Active(), &c.Accounts[3]);
}

TEST(Accounts, ActiveNeedsAnExactID) {
  Config c;
  c.Upsert(account("a@x.io", "https://api.x.io"));
  c.Current = "A@X.IO @ api.x.io";
  EXPECT_EQ(c.Active(), nullptr);
  c.Current = "nobody";
  EXPECT_EQ(c.Active(), nullptr);
  c.Current = "a@x.io @ api.x.io";
  ASSERT_NE(c.Active(), nullptr);
  c.Active()->Token = "changed";
  EXPECT_EQ(c.Accounts[0].Token, "changed");
}

TEST(Accounts, FindByIDThenEmailThenOrgName) {
  Config c;
  c.Upsert(account("shared@x.io", "https://api.one.io", "One"));
  c.Upsert(account("shared@x.io", "https://api.two.io", "Two"));
  c.Upsert(account("other@x.io", "https://api.two.io", "shared@x.io"));  // org named like an email
  c.Upsert(account("noorg@x.io", "https://api.x.io", ""));
  c.Upsert(account("ann@x.io", "https://API.Example.com", "Ann"));
  struct Case {
    std::string query;
    int want;  // index, -1 for none
  } cases[] = {
      {"shared@x.io @ api.two.io", 1},  // exact id
      {"  SHARED@X.IO  ", 0},           // email beats the org name; first saved wins
      {"two", 1},                       // org name, any case
      {"\tOTHER@x.io\n", 2},
      {"shared@x.io @ API.TWO.IO", 1},    // lower-cased query still matches the id
      {"ann@x.io @ API.Example.com", 4},  // a stored host with capitals
      {"ann@x.io @ api.example.com", 4},
      {"nobody", -1},
      {"", 3},  // an empty org name
      {"api.two.io", -1},
  };
  for (const auto& tc : cases) {
    Account* got = c.Find(tc.query);
    if (tc.want < 0) {
      EXPECT_EQ(got, nullptr) << tc.query;
    } else {
      EXPECT_EQ(got, &c.Accounts[static_cast<size_t>(tc.want)]) << tc.query;
    }
  }
}

TEST(Accounts, RemoveHandsCurrentToTheFirstLeft) {
  Config c;
  c.Upsert(account("a@x.io", "https://api.x.io"));
  c.Upsert(account("b@x.io", "https://api.x.io"));
  c.Upsert(account("c@x.io", "https://api.x.io"));
  const std::string a = c.Accounts[0].ID(), b = c.Accounts[1].ID(), cc = c.Accounts[2].ID();

  c.Current = b;
  c.Remove(cc);  // not current: unchanged
  EXPECT_EQ(c.Current, b);
  ASSERT_EQ(c.Accounts.size(), 2u);

  c.Remove("A@X.IO @ api.x.io");  // byte for byte: no match
  EXPECT_EQ(c.Accounts.size(), 2u);

  c.Remove(b);
  EXPECT_EQ(c.Current, a);
  c.Remove(a);
  EXPECT_EQ(c.Current, "");
  EXPECT_TRUE(c.Accounts.empty());
}

TEST(Accounts, ExpiredOnlyStrictlyAfterTheInstant) {
  Account a;
  const base::Time now = at("2030-01-01T00:00:00Z");
  EXPECT_FALSE(a.Expired(now));  // zero expiry never expires
  EXPECT_FALSE(a.Expired());
  a.ExpiresAt = now;
  EXPECT_FALSE(a.Expired(now));
  EXPECT_TRUE(a.Expired(now.Add(std::chrono::seconds(1))));
  EXPECT_TRUE(a.Expired(now.Add(std::chrono::nanoseconds(1))));
  EXPECT_FALSE(a.Expired(now.Add(-std::chrono::seconds(1))));
  a.ExpiresAt = at("2000-01-01T00:00:00Z");
  EXPECT_TRUE(a.Expired());
}

// ---- tokens ----

std::string b64url(std::string_view in) {
  static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  uint32_t acc = 0;
  int bits = 0;
  for (unsigned char c : in) {
    acc = (acc << 8) | c;
    bits += 8;
    while (bits >= 6) {
      bits -= 6;
      out += abc[(acc >> bits) & 63];
    }
  }
  if (bits > 0) out += abc[(acc << (6 - bits)) & 63];
  return out;
}

std::string token(std::string_view payload) {
  return b64url(R"({"alg":"HS256"})") + "." + b64url(payload) + ".sig";
}

TEST(Tokens, ExpiryFromTheMiddlePart) {
  const base::Time t = TokenExpiry(token(R"({"sub":"u1","exp":1700000000})"));
  EXPECT_EQ(t.Unix(), 1700000000);
  EXPECT_EQ(t.Offset(), base::Time::LocalFromUnix(1700000000).Offset()) << "in the local zone";
  EXPECT_EQ(TokenExpiry(token(R"({"exp":-5})")).Unix(), -5);
  // A payload whose encoding uses both URL-safe characters.
  EXPECT_EQ(TokenExpiry(token(R"({"exp":1700000000,"n":"~~~???>>>"})")).Unix(), 1700000000);
}

TEST(Tokens, UnusableExpiryIsTheZeroTime) {
  const std::string good = b64url(R"({"exp":1700000000})");
  const std::string padded = b64url(R"({"exp":17000000})") + "=";  // length 22 needs 2 "="
  std::vector<std::string> cases = {
      "",
      "a.b",
      "h." + good,
      "h." + good + ".s.extra",
      "h." + padded + ".s",
      "h." + b64url(R"({"exp":17000000})") + "==.s",
      "h." + good.substr(0, good.size() - 1) + "+.s",  // standard alphabet
      "h.!!!.s",
      token(R"({"exp":1.7e9})"),
      token(R"({"exp":1700000000.0})"),
      token(R"({"exp":"1700000000"})"),
      token(R"({"exp":0})"),
      token(R"({"exp":null})"),
      token(R"({"sub":"x"})"),
      token(R"([1700000000])"),
      token("not json"),
      token(R"({"exp":99999999999999999999})"),
  };
  for (const auto& tok : cases) EXPECT_TRUE(TokenExpiry(tok).IsZero()) << tok;
}

// Sets the process's local zone for one test.
class LocalZone {
 public:
  explicit LocalZone(const char* tz) {
    if (const char* old = std::getenv("TZ")) saved_ = old;
    ::setenv("TZ", tz, 1);
    ::tzset();
  }
  ~LocalZone() {
    if (saved_) {
      ::setenv("TZ", saved_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }

 private:
  std::optional<std::string> saved_;
};

// Whatever expiry a token carries, the saved session loads again with the same instant.
TEST(Tokens, AnyExpirySurvivesSaveAndLoad) {
  struct Case {
    const char* zone;
    const char* payload;
    int64_t unix;
  } cases[] = {
      {"UTC", R"({"exp":700000000000})", base::Time::kMaxUnix},         // milliseconds
      {"Asia/Tokyo", R"({"exp":253402300799})", base::Time::kMaxUnix},  // "never", east of UTC
      {"Europe/Amsterdam", R"({"exp":-2208988800})", -2208988800},      // offset +00:19:32
      {"America/New_York", R"({"exp":-99999999999999})", base::Time::kMinUnix},
  };
  for (const auto& tc : cases) {
    LocalZone zone(tc.zone);
    TempDir tmp;
    const std::string path = tmp / "config.json";
    Config c(path);
    Account a = account("a@b.c", "https://api.x.io");
    a.Token = token(tc.payload);
    a.ExpiresAt = TokenExpiry(a.Token);
    EXPECT_EQ(a.ExpiresAt.Unix(), tc.unix) << tc.payload;
    c.Upsert(a);
    ASSERT_TRUE(c.Save().ok());
    auto l = Load(envFor(path));
    ASSERT_TRUE(l.ok()) << tc.zone << " " << tc.payload << ": " << l.error().Text();
    ASSERT_EQ(l->Accounts.size(), 1u);
    EXPECT_EQ(l->Accounts[0].ExpiresAt, a.ExpiresAt) << tc.zone << " " << tc.payload;
  }
}

// ---- addresses ----

TEST(Addresses, NormalizeServer) {
  struct Case {
    std::string typed, want;
  } cases[] = {
      {"  localhost:8080/  ", "http://localhost:8080"},
      {"127.0.0.1:3000", "http://127.0.0.1:3000"},
      {"api.example.com//", "https://api.example.com"},
      {"https://api.example.com/", "https://api.example.com"},
      {"ftp://weird", "ftp://weird"},
      {"x://a://b", "x://a://b"},
      // This computer, however it is written, gets plain HTTP; nothing else does.
      {"LOCALHOST:8787", "http://LOCALHOST:8787"},
      {"LocalHost", "http://LocalHost"},
      {"[::1]:8787", "http://[::1]:8787"},
      {"[::1]/api", "http://[::1]/api"},
      {"127.0.0.1", "http://127.0.0.1"},
      {"127.1.2.3:99/x", "http://127.1.2.3:99/x"},
      {"localhostess.example", "https://localhostess.example"},
      {"localhost.example.com:80", "https://localhost.example.com:80"},
      {"127.0.0.1.nip.io", "https://127.0.0.1.nip.io"},
      {"[::2]:8787", "https://[::2]:8787"},
      {"my.localhost", "https://my.localhost"},
      {"127x", "https://127x"},
      {"", DefaultServer()},
      {" /// ", DefaultServer()},
      {" / /", "https:/// "},  // trailing slashes go after trimming only
      {"\t\n", DefaultServer()},
  };
  for (const auto& tc : cases) EXPECT_EQ(NormalizeServer(tc.typed), tc.want) << tc.typed;
  EXPECT_EQ(DefaultServer().rfind("https://", 0), 0u);
}

TEST(Addresses, DashboardURL) {
  struct Case {
    std::string server, want;
  } cases[] = {
      {"https://api.tallybrook.io", "https://app.tallybrook.io"},
      {"https://api.example.com:8443/base/?q=1#f", "https://app.example.com:8443"},
      {"http://api.", "http://app."},
      {"http://localhost:8080", "http://localhost:8080/app"},
      {"http://localhost:8080///", "http://localhost:8080/app"},
      {"https://example.com/api", "https://example.com/api/app"},
      {"https://API.example.com", "https://API.example.com/app"},
      {"localhost:8080", DefaultDashboard()},
      {"not a url", DefaultDashboard()},
      {"", DefaultDashboard()},
      {"https://", DefaultDashboard()},
      {"https://host:port", DefaultDashboard()},
      {"https://a b.com", DefaultDashboard()},
  };
  for (const auto& tc : cases) EXPECT_EQ(DashboardURL(tc.server), tc.want) << tc.server;
  EXPECT_EQ(DefaultDashboard().rfind("https://", 0), 0u);
}

TEST(Addresses, Host) {
  struct Case {
    std::string server, want;
  } cases[] = {
      {"https://API.Example.com:8443/v1?x#y", "API.Example.com:8443"},
      {"http://user:pw@host.io/x", "host.io"},
      {"http://[::1]:8080/", "[::1]:8080"},
      {"//bare.host/path", "bare.host"},
      {"localhost:8080", "localhost:8080"},
      {"example.com", "example.com"},
      {"https://", "https://"},
      {"https://h:abc", "https://h:abc"},
      {"", ""},
  };
  for (const auto& tc : cases) EXPECT_EQ(Host(tc.server), tc.want) << tc.server;
}

}  // namespace
}  // namespace tallybrook::config
