// Session tokens in a real Secret Service: this program runs inside a private D-Bus session
// with an unlocked GNOME Keyring (tests/keyring/with-secret-service, which CTest puts around
// it), and drives the built binary against the dev server.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/env.h"
#include "config/config.h"
#include "config/file.h"
#include "config/token_store.h"
#include "support/devserver.h"
#include "support/process.h"

namespace tallybrook {
namespace {

using testing::DevServer;
using testing::Finished;
using testing::ReadFile;
using testing::RunProgram;
using testing::TempDir;

// Searches each directory in `PATH` for an executable `tool`, falling back to "/usr/bin:/bin" when
// `PATH` is unset.
bool onPath(const std::string& tool) {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  size_t start = 0;
  // Using `<=` also visits an empty last segment. For "/a:/b" (size 5): `end` 2 gives "/a/tool",
  // then `find` returns npos, capped to 5, giving "/b/tool", then `start` becomes 6 and the loop
  // stops.
  while (start <= dirs.size()) {
    const size_t end = std::min(dirs.find(':', start), dirs.size());
    const std::string file = dirs.substr(start, end - start) + "/" + tool;
    if (::access(file.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

// Returns an empty string when no session bus is set, which `SetUp` asserts against.
std::string bus() {
  const char* b = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  return b != nullptr ? b : "";
}

// Unlike the other suites, this fixture owns its dev server. The server exists only when both
// tools are installed, and a null server tells every test to skip.
class Keyring : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Returning early leaves `server` null, which is the skip signal read in `SetUp`.
    if (!onPath("dbus-run-session") || !onPath("gnome-keyring-daemon")) return;
    server = new DevServer();
  }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }

  void SetUp() override {
    if (server == nullptr) {
      GTEST_SKIP() << "dbus-run-session or gnome-keyring-daemon is not installed "
                      "(scripts/install-deps installs both)";
    }
    // A missing wrapper is a failure, not a skip: without it the tests would reach whatever
    // keyring the host has.
    ASSERT_NE(std::getenv("TB_TEST_SECRET_SERVICE"), nullptr)
        << "run this program through tests/keyring/with-secret-service (ctest does)";
    ASSERT_FALSE(bus().empty());
    configPath = dir.File("tb/config.json");
  }

  // The program with the test's bus, so it reaches the keyring; withBus false: no session bus.
  Finished run(std::vector<std::string> args, std::optional<std::string> in = std::nullopt,
               std::map<std::string, std::string> env = {}, bool withBus = true) const {
    // `emplace` keeps a `TALLYBROOK_CONFIG` the caller already passed, which is how a second
    // config file is tested.
    env.emplace("TALLYBROOK_CONFIG", configPath);
    // With `withBus` false the bus variable is not added to the environment given to the program.
    if (withBus) env.emplace("DBUS_SESSION_BUS_ADDRESS", bus());
    return RunProgram(TALLYBROOK_BIN, {.args = std::move(args), .env = env, .stdinText = in});
  }

  Finished login(const std::string& email, std::vector<std::string> more = {},
                 std::map<std::string, std::string> env = {}, bool withBus = true) const {
    std::vector<std::string> args{"login",    "--email",    email, "--password-stdin",
                                  "--server", server->URL()};
    args.insert(args.end(), more.begin(), more.end());
    // The password goes on standard input with a trailing newline, matching `--password-stdin`.
    return run(args, std::string(DevServer::kPassword) + "\n", env, withBus);
  }

  // The same "email @ host" id the config uses, and part of every store key.
  std::string id(const std::string& email) const {
    return email + " @ " + config::Host(server->URL());
  }

  // The store entry of an account of the test's config file (or another one).
  std::optional<std::string> entry(const std::string& email, const std::string& path = "") const {
    // Store keys pair the config file's absolute path with the account id, so each config file has
    // its own entries.
    auto got = config::SystemTokenStore()->Get(
        {config::detail::absolutePath(path.empty() ? configPath : path), id(email)});
    // `EXPECT` rather than `ASSERT` because this helper returns a value. A store error counts as a
    // failure and reads as no entry.
    EXPECT_TRUE(got.ok()) << got.error().Text();
    return got.ok() ? *got : std::nullopt;
  }

  config::Config load(const std::string& path = "") const {
    base::MapEnv env({{"TALLYBROOK_CONFIG", path.empty() ? configPath : path}});
    auto c = config::Load(env);
    EXPECT_TRUE(c.ok()) << c.error().Text();
    // On a load failure an empty `Config` comes back, after the failure is already recorded.
    return c.ok() ? std::move(*c) : config::Config();
  }

  // The token members of the file as written, in account order.
  std::vector<std::string> fileTokens(const std::string& path = "") const {
    std::vector<std::string> out;
    // Accounts whose token lives in the store show as "", so a vector of empty strings means
    // nothing secret is in the file.
    for (const auto& a : load(path).Accounts) out.push_back(a.TokenInStore ? "" : a.Token);
    return out;
  }

  static void expectNoSecret(const Finished& r, const std::string& token) {
    // An empty token would make `find` return 0 and fail for the wrong reason, so it is rejected
    // first.
    ASSERT_FALSE(token.empty());
    EXPECT_EQ(r.out.find(token), std::string::npos) << r.out;
    EXPECT_EQ(r.err.find(token), std::string::npos) << r.err;
  }

  // Locks the keyring's default collection, as a screen lock or a timeout does; the keyring
  // is unlocked again when the object goes.
  class Locked {
   public:
    Locked() {
      // `ok` is true only if the Lock call succeeded and the collection then reports itself
      // locked.
      ok = std::system(
               "gdbus call --session --dest org.freedesktop.secrets --object-path "
               "/org/freedesktop/secrets --method org.freedesktop.Secret.Service.Lock "
               "\"[objectpath '/org/freedesktop/secrets/collection/login']\" "
               ">/dev/null") == 0 &&
           locked();
    }
    ~Locked() {
      // Unlocks only if still locked, so a test that already called `Unlock` is left as it is.
      if (locked()) Unlock();
    }
    static void Unlock() {
      // The daemon unlocks the keyring with the password on its standard input.
      (void)std::system(
          "printf tallybrook-test | gnome-keyring-daemon --replace --unlock --components=secrets "
          ">/dev/null 2>&1");
      // Polls up to 50 times at 100 ms, about five seconds, for the replaced daemon to report the
      // collection unlocked.
      for (int i = 0; i < 50 && locked(); ++i) ::usleep(100 * 1000);
      // This process's own connection still names the daemon that was replaced.
      if (void* lib = ::dlopen("libsecret-1.so.0", RTLD_NOW | RTLD_NOLOAD); lib != nullptr) {
        if (auto* disconnect =
                reinterpret_cast<void (*)()>(::dlsym(lib, "secret_service_disconnect"))) {
          disconnect();
        }
        ::dlclose(lib);
      }
    }
    static bool locked() {
      // `grep -q` exits 0 only when the property reads true, so any failure to ask counts as
      // unlocked.
      return std::system(
                 "gdbus introspect --session --dest org.freedesktop.secrets "
                 "--object-path /org/freedesktop/secrets/collection/login "
                 "--only-properties 2>/dev/null | grep -q 'Locked = true'") == 0;
    }
    bool ok = false;
  };

  static DevServer* server;
  TempDir dir;
  std::string configPath;
};
DevServer* Keyring::server = nullptr;

TEST_F(Keyring, SignInKeepsTheTokenInTheKeyringAndCommandsUseIt) {
  auto in = login(DevServer::kOwner);
  ASSERT_EQ(in.status, 0) << in.err;
  EXPECT_EQ(in.err, "") << "no warning when the keyring takes the token";
  const auto token = entry(DevServer::kOwner);
  ASSERT_TRUE(token.has_value());
  expectNoSecret(in, *token);
  EXPECT_EQ(ReadFile(configPath).find(*token), std::string::npos);
  // One account, with its token field written but empty.
  EXPECT_EQ(fileTokens(), std::vector<std::string>{""});
  EXPECT_NE(ReadFile(configPath).find("\"token\": \"\""), std::string::npos);
  struct stat st {};
  ASSERT_EQ(::stat(configPath.c_str(), &st), 0);
  // The file is still written owner-only, even though it holds no token.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  auto who = run({"whoami"});
  ASSERT_EQ(who.status, 0) << who.err;
  EXPECT_NE(who.out.find("│  Token         keyring"), std::string::npos) << who.out;
  expectNoSecret(who, *token);
  auto list = run({"products"});
  EXPECT_EQ(list.status, 0) << list.err;
  expectNoSecret(list, *token);
  // Later commands rewrite the file, but the store entry keeps the same token.
  EXPECT_EQ(entry(DevServer::kOwner), token) << "a profile refresh leaves the entry alone";
}

TEST_F(Keyring, LibsecretIsLoadedOnlyWhenATokenIsNeeded) {
  ASSERT_EQ(login(DevServer::kOwner).status, 0);
  // The dynamic loader names every library it opens, dlopen included.
  const std::map<std::string, std::string> trace{{"LD_DEBUG", "files"}};
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--version"}, {"--help"}, {"completion", "bash"}, {"switch"}}) {
    auto r = run(args, std::nullopt, trace);
    EXPECT_EQ(r.err.find("libsecret"), std::string::npos) << args[0];
  }
  auto who = run({"whoami"}, std::nullopt, trace);
  EXPECT_EQ(who.status, 0);
  // The check itself is shown to work: a command that needs the token does log the load.
  EXPECT_NE(who.err.find("libsecret-1.so"), std::string::npos) << "the check sees the loads";
}

TEST_F(Keyring, LogoutRemovesTheEntryAndLogoutAllRemovesEvery) {
  ASSERT_EQ(login(DevServer::kOwner).status, 0);
  ASSERT_EQ(login(DevServer::kViewer).status, 0);
  ASSERT_TRUE(entry(DevServer::kOwner).has_value());
  ASSERT_TRUE(entry(DevServer::kViewer).has_value());

  auto out = run({"logout", DevServer::kViewer});
  ASSERT_EQ(out.status, 0) << out.err;
  EXPECT_FALSE(entry(DevServer::kViewer).has_value());
  EXPECT_TRUE(entry(DevServer::kOwner).has_value()) << "the other account stays signed in";
  EXPECT_EQ(run({"whoami"}).status, 0);

  ASSERT_EQ(login(DevServer::kViewer).status, 0);
  auto all = run({"logout", "--all"});
  ASSERT_EQ(all.status, 0) << all.err;
  // Two accounts: the viewer was signed in again just above.
  EXPECT_EQ(all.out, "✓ Signed out of 2 account(s) on this computer.\n");
  EXPECT_FALSE(entry(DevServer::kOwner).has_value());
  EXPECT_FALSE(entry(DevServer::kViewer).has_value());
}

TEST_F(Keyring, AnOlderFileWithTokensMovesThemOnTheNextSave) {
  // Written as earlier versions did: the tokens inside the file.
  config::Config old(configPath);
  config::Account owner;
  owner.Server = server->URL();
  owner.Email = DevServer::kOwner;
  owner.Token = server->Token(DevServer::kOwner);
  config::Account viewer = owner;
  viewer.Email = DevServer::kViewer;
  viewer.Token = server->Token(DevServer::kViewer);
  old.Upsert(viewer);
  old.Upsert(owner);
  ASSERT_TRUE(old.Save().ok());
  ASSERT_EQ(fileTokens(), (std::vector<std::string>{viewer.Token, owner.Token}));

  // The profile refresh saves the file, and that save moves every account's token into the store,
  // not only the current one.
  auto who = run({"whoami"});  // refreshes the profile: a save
  ASSERT_EQ(who.status, 0) << who.err;
  EXPECT_EQ(who.err, "");
  EXPECT_EQ(fileTokens(), (std::vector<std::string>{"", ""}));
  EXPECT_EQ(entry(DevServer::kOwner), owner.Token);
  EXPECT_EQ(entry(DevServer::kViewer), viewer.Token) << "the account not in use moves too";
  EXPECT_EQ(run({"whoami", "--account", DevServer::kViewer}).status, 0);
}

TEST_F(Keyring, TwoConfigFilesKeepSeparateEntries) {
  const std::string other = dir.File("other/config.json");
  ASSERT_EQ(login(DevServer::kOwner).status, 0);
  // The same account in a second file gets a separate entry, because the key includes the file's
  // absolute path.
  ASSERT_EQ(login(DevServer::kOwner, {}, {{"TALLYBROOK_CONFIG", other}}).status, 0);
  const auto mine = entry(DevServer::kOwner);
  const auto theirs = entry(DevServer::kOwner, other);
  ASSERT_TRUE(mine.has_value());
  ASSERT_TRUE(theirs.has_value());

  // Logging out with no argument signs out the current account of the first file only.
  ASSERT_EQ(run({"logout"}).status, 0);
  EXPECT_FALSE(entry(DevServer::kOwner).has_value());
  EXPECT_EQ(entry(DevServer::kOwner, other), theirs);
  auto who = run({"whoami"}, std::nullopt, {{"TALLYBROOK_CONFIG", other}});
  EXPECT_EQ(who.status, 0) << who.err;
}

TEST_F(Keyring, ATokenMissingFromThisComputersKeyringIsSaidSo) {
  ASSERT_EQ(login(DevServer::kOwner).status, 0);
  // As with a config file copied from another computer: the entry is not here.
  ASSERT_TRUE(config::SystemTokenStore()
                  ->Delete({config::detail::absolutePath(configPath), id(DevServer::kOwner)})
                  .ok());
  for (const std::vector<std::string>& args : {std::vector<std::string>{"whoami"}, {"products"}}) {
    auto r = run(args);
    EXPECT_EQ(r.status, 1) << args[0];
    EXPECT_EQ(r.err, std::string("✗ The session token for ") + DevServer::kOwner +
                         " is not in this computer's keyring (the config file may come from "
                         "another computer). Run `tallybrook login` to sign in again\n")
        << args[0];
  }
  // Refusing to run does not drop the account from the file.
  EXPECT_EQ(load().Accounts.size(), 1u) << "the account stays saved for the next sign-in";
}

// The entry is keyed by the account's id, which follows its e-mail address: a profile refresh
// that learns a new address moves the entry with it.
TEST_F(Keyring, TheEntryFollowsTheAccountWhenItsEmailChanges) {
  const std::string old = "renamed@acme.test";
  const std::string token = server->Token(DevServer::kOwner);
  const std::string key = config::detail::absolutePath(configPath);
  // The token is stored under the old address's id, and the file says only that it is in the
  // store.
  ASSERT_TRUE(config::SystemTokenStore()->Put({key, id(old)}, token).ok());
  config::Config cfg(configPath);
  config::Account a;
  a.Server = server->URL();
  a.Email = old;
  a.TokenInStore = true;
  cfg.Upsert(a);
  ASSERT_TRUE(cfg.Save().ok());

  // The token belongs to the owner, so the profile refresh learns the owner's address and renames
  // the account.
  auto who = run({"whoami"});
  ASSERT_EQ(who.status, 0) << who.err;
  EXPECT_NE(who.out.find(std::string("│  Signed in as  ") + DevServer::kOwner), std::string::npos)
      << who.out;
  EXPECT_EQ(entry(DevServer::kOwner), token);
  EXPECT_FALSE(entry(old).has_value()) << "the old entry goes";
  EXPECT_EQ(fileTokens(), std::vector<std::string>{""});
  // The current pointer follows the new id.
  EXPECT_EQ(load().Current, id(DevServer::kOwner));
  auto list = run({"products"});
  EXPECT_EQ(list.status, 0) << list.err;
}

// Signing out when the keyring cannot remove the token still forgets the account here, and
// says in one line that the token stayed and how to remove it.
TEST_F(Keyring, LogoutSaysWhenTheTokenStaysInTheKeyring) {
  // Two passes: `false` runs logout with no bus, and `true` runs it with the bus but a locked
  // keyring. The same flag feeds `withBus` below.
  for (const bool lock : {false, true}) {
    SCOPED_TRACE(lock ? "locked keyring" : "no bus");
    // Each pass starts from no config file, so the login adds exactly one account.
    std::remove(configPath.c_str());
    ASSERT_EQ(login(DevServer::kOwner).status, 0);
    ASSERT_TRUE(entry(DevServer::kOwner).has_value());
    Finished out;
    {
      // Created only in the locked pass, and destroyed at the end of this block, so the keyring is
      // unlocked again before `entry` reads it.
      std::optional<Locked> locked;
      if (lock) {
        locked.emplace();
        ASSERT_TRUE(locked->ok);
      }
      out = run({"logout"}, std::nullopt, {}, lock);
    }
    EXPECT_EQ(out.status, 0) << out.err;
    EXPECT_EQ(out.out.rfind("✓ Signed out of ", 0), 0u) << out.out;
    EXPECT_EQ(out.err.rfind("! The session token is still in the keyring: it could not remove "
                            "it (",
                            0),
              0u)
        << out.err;
    EXPECT_NE(out.err.find("). Remove it with your keyring manager, or run: secret-tool clear "
                           "account '" +
                           id(DevServer::kOwner) + "'\n"),
              std::string::npos)
        << out.err;
    if (lock) {
      EXPECT_NE(out.err.find("(the system keyring is locked)"), std::string::npos);
    }
    // The warning, with its reason and removal advice, fits on exactly one line.
    EXPECT_EQ(std::count(out.err.begin(), out.err.end(), '\n'), 1) << out.err;
    EXPECT_TRUE(load().Accounts.empty()) << "the account leaves the file";
    EXPECT_TRUE(entry(DevServer::kOwner).has_value()) << "as the line says";
    // Removes the entry left behind, so the next pass starts with an empty store.
    ASSERT_TRUE(config::SystemTokenStore()
                    ->Delete({config::detail::absolutePath(configPath), id(DevServer::kOwner)})
                    .ok());
  }
}

// A locked keyring is said as such, and a sign-in does not put its token in the file instead
// unless asked to.
TEST_F(Keyring, ALockedKeyringIsSaidAndNotWorkedAround) {
  ASSERT_EQ(login(DevServer::kOwner).status, 0);
  const auto token = entry(DevServer::kOwner);
  ASSERT_TRUE(token.has_value());
  const std::string before = ReadFile(configPath);
  // The keyring stays locked until the explicit `Unlock` below. The destructor then finds it
  // unlocked and does nothing.
  Locked locked;
  ASSERT_TRUE(locked.ok);

  auto list = run({"products"});
  EXPECT_EQ(list.status, 1);
  EXPECT_EQ(list.err, std::string("✗ Your system keyring is locked, so the session token for ") +
                          DevServer::kOwner +
                          " cannot be read. Unlock it (your desktop's password manager does) "
                          "and run the command again\n");

  auto in = login(DevServer::kViewer);
  EXPECT_EQ(in.status, 1);
  EXPECT_EQ(in.err,
            "✗ Signed in, but could not save the session: your system keyring is locked. Unlock "
            "it (your desktop's password manager does) and sign in again, or sign in with "
            "--insecure-storage to keep the token in the config file\n");
  // The refused sign-in left the file byte for byte as before.
  EXPECT_EQ(ReadFile(configPath), before) << "no token went to the file in clear";

  auto asked = login(DevServer::kViewer, {"--insecure-storage"});
  ASSERT_EQ(asked.status, 0) << asked.err;
  // The owner keeps its store entry, and the viewer, added last, carries its token in the file.
  EXPECT_EQ(fileTokens().size(), 2u);
  EXPECT_FALSE(fileTokens().back().empty()) << "asked for: the file keeps it";
  Locked::Unlock();
  EXPECT_EQ(entry(DevServer::kOwner), token) << "the first session is untouched";
  EXPECT_EQ(run({"products", "--account", DevServer::kOwner}).status, 0);
}

// Attribute values go to libsecret as C strings: a NUL would cut an id short, so that two
// accounts share one entry. Such an id is refused, and its token stays in the file.
TEST_F(Keyring, AnIDWithANulNamesNoEntry) {
  const std::string key = config::detail::absolutePath(configPath);
  auto store = config::SystemTokenStore();
  // The length argument keeps the embedded NUL; a plain C-string constructor would stop at "a".
  const std::string first("a\0x @ h", 7);
  const std::string second("a\0y @ h", 7);
  EXPECT_FALSE(store->Put({key, first}, "t1").ok());
  EXPECT_FALSE(store->Put({key, second}, "t2").ok());
  EXPECT_FALSE(store->Get({key, first}).ok());
  // "a" is what libsecret would see for either id, so nothing stored there proves neither id was
  // stored truncated.
  auto cut = store->Get({key, "a"});
  ASSERT_TRUE(cut.ok());
  EXPECT_FALSE(cut->has_value()) << "nothing was stored under the cut id";
  // A byte that is not valid UTF-8 is refused as well.
  EXPECT_FALSE(store->Put({key, "bad \xff utf-8"}, "t3").ok());

  // Two such accounts on one server each keep their own token, in the file.
  config::Config cfg(configPath);
  for (const char* email : {"a\0x@acme.test", "a\0y@acme.test"}) {
    config::Account a;
    a.Server = server->URL();
    a.Email = std::string(email, 13);
    // Each email is 13 bytes, including the NUL, so the two stay distinct accounts with distinct
    // tokens.
    a.Token = "token-of-" + a.Email;
    cfg.Upsert(a);
  }
  ASSERT_TRUE(cfg.Save().ok());
  auto loaded = load();
  ASSERT_EQ(loaded.Accounts.size(), 2u);
  for (auto& a : loaded.Accounts) {
    // Both tokens come back from the file, each with its own value.
    auto t = loaded.TokenOf(a);
    ASSERT_TRUE(t.ok());
    EXPECT_EQ(*t, "token-of-" + a.Email);
  }
}

TEST_F(Keyring, FileStorageWarnsOnceAtSignIn) {
  struct Case {
    const char* name;
    std::vector<std::string> flags;
    std::map<std::string, std::string> env;
    bool withBus;
    std::string warning;
  };
  const std::string kept = "kept in " + configPath + " (mode 0600)";
  const std::string asked = "! As asked, the session token is " + kept + ".\n";
  // The flag and the variable both give the "as asked" line. Without a bus the fallback warning is
  // checked by prefix and suffix, since its reason text varies.
  const Case cases[] = {
      {"flag", {"--insecure-storage"}, {}, true, asked},
      {"variable", {}, {{"TALLYBROOK_INSECURE_STORAGE", "1"}}, true, asked},
      {"no bus", {}, {}, false, ""},
  };
  for (const auto& c : cases) {
    std::remove(configPath.c_str());
    auto in = login(DevServer::kOwner, c.flags, c.env, c.withBus);
    ASSERT_EQ(in.status, 0) << c.name << ": " << in.err;
    if (c.warning.empty()) {
      EXPECT_EQ(in.err.rfind("! No system keyring could take the session token (", 0), 0u)
          << c.name << ": " << in.err;
      EXPECT_NE(in.err.find("); it is " + kept + ".\n"), std::string::npos) << in.err;
      EXPECT_EQ(std::count(in.err.begin(), in.err.end(), '\n'), 1) << in.err;
    } else {
      EXPECT_EQ(in.err, c.warning) << c.name;
    }
    const auto tokens = fileTokens();
    ASSERT_EQ(tokens.size(), 1u) << c.name;
    EXPECT_FALSE(tokens[0].empty()) << c.name << ": the token is in the file";
    EXPECT_FALSE(entry(DevServer::kOwner).has_value()) << c.name;
    expectNoSecret(in, tokens[0]);
    // Later commands say nothing about it. The flag is for that sign-in only: the next save
    // made where the keyring is reachable moves the token there.
    auto who = run({"whoami"}, std::nullopt, c.env, c.withBus);
    ASSERT_EQ(who.status, 0) << c.name << ": " << who.err;
    EXPECT_EQ(who.err, "") << c.name;
    expectNoSecret(who, tokens[0]);
    // Only the flag case moves the token: the flag lasts one sign-in, the variable is passed again
    // to whoami, and the no-bus case still has no keyring.
    const bool moved = c.flags.size() == 1;
    EXPECT_NE(who.out.find(moved ? "│  Token         keyring" : "│  Token         file"),
              std::string::npos)
        << c.name << "\n"
        << who.out;
    EXPECT_EQ(entry(DevServer::kOwner).has_value(), moved) << c.name;
    // Signing out of everything clears the file and any entry before the next case.
    ASSERT_EQ(run({"logout", "--all"}, std::nullopt, c.env, c.withBus).status, 0);
  }
}

}  // namespace
}  // namespace tallybrook
