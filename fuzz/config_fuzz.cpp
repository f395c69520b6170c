// The configuration file as it may be found on disk: Load either fails with the documented
// message or gives a Config that saves and loads again to the same accounts, and saving that
// again writes the same bytes. Find by each account's ID finds an account with that ID.
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "base/env.h"
#include "base/quote.h"
#include "config/config.h"
#include "fuzz.h"

namespace {

using tallybrook::base::MapEnv;
using tallybrook::base::ToLower;
using tallybrook::base::Trim;
using tallybrook::config::Account;
using tallybrook::config::Config;
using tallybrook::config::Load;

// A private directory in memory-backed storage when there is one: Save syncs to disk.
const std::string& path() {
  static const std::string p = [] {
    std::string tmpl = (access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp");
    tmpl += "/tb-fuzz-config-XXXXXX";
    if (mkdtemp(tmpl.data()) == nullptr) std::abort();
    return tmpl + "/config.json";
  }();
  return p;
}

std::string readFile() {
  std::ifstream in(path(), std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void sameAccounts(const Config& a, const Config& b, const std::string& input) {
  FUZZ_CHECK(a.Current == b.Current, input);
  FUZZ_CHECK(a.AccountsNull() == b.AccountsNull(), input);
  FUZZ_CHECK(a.Accounts.size() == b.Accounts.size(), input);
  for (size_t i = 0; i < a.Accounts.size(); ++i) {
    const Account& x = a.Accounts[i];
    const Account& y = b.Accounts[i];
    FUZZ_CHECK(x.Server == y.Server && x.Email == y.Email && x.Token == y.Token, input);
    FUZZ_CHECK(x.OrgID == y.OrgID && x.OrgName == y.OrgName, input);
    FUZZ_CHECK(x.Role == y.Role && x.Plan == y.Plan, input);
    FUZZ_CHECK(x.ExpiresAt.ClampedUTC() == y.ExpiresAt, input + " " + x.ExpiresAt.RFC3339());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  { std::ofstream(path(), std::ios::binary | std::ios::trunc) << input; }
  const MapEnv env({{"TALLYBROOK_CONFIG", path()}});

  auto first = Load(env);
  if (!first) {
    const std::string want = path() + " is not valid JSON (delete it to start over): ";
    FUZZ_CHECK(first.error().Text().rfind(want, 0) == 0, first.error().Text());
    return 0;
  }
  for (const Account& a : first->Accounts) {
    const std::string id = a.ID();
    if (Trim(id) != id) continue;  // Find trims the query
    const Account* found = first->Find(id);
    FUZZ_CHECK(found != nullptr && ToLower(found->ID()) == ToLower(id), fuzz::Show(input));
  }
  if (const Account* active = first->Active()) FUZZ_CHECK(active->ID() == first->Current, input);

  auto saved = first->Save();
  FUZZ_CHECK(saved.ok(), saved.error().Text());
  const std::string written = readFile();
  auto second = Load(env);
  FUZZ_CHECK(second.ok(), second.error().Text() + "\nwritten: " + written);
  sameAccounts(*first, *second, fuzz::Show(input));

  FUZZ_CHECK(second->Save().ok(), "second save");
  FUZZ_CHECK(readFile() == written, "saving a loaded file changed it:\n" + written);
  return 0;
}
