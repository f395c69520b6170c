/*
 * Builds the demo organization in a Store: two users, three products, seven policies, a hand-made
 * set of licences with machines and check logs, three API keys, a health list and an optional
 * batch of generated licences. Each hand-made record goes through a small Seeder helper that turns
 * an age ("made this long ago") into an absolute time by subtracting it from now, so the data
 * always looks recent compared with server start. Random parts such as fingerprints, key prefixes
 * and bulk customers come from a generator with a constant seed. SeedDemo adds the bulk batch last
 * and then sorts the tenant's licences by creation time.
 */
#include "seed.h"

#include <fmt/format.h>

#include <random>
#include <vector>

#include "base/quote.h"

namespace tallybrook::devserver {

namespace {

// Time units in milliseconds; every age passed to the helpers is built from them, for example 40 *
// kDay is 3,456,000,000 ms.
constexpr Millis kMinute = 60000;
constexpr Millis kHour = 60 * kMinute;
constexpr Millis kDay = 24 * kHour;

// Holds the store, tenant id and reference time that every helper uses. rng is separate from the
// store's own generator, so fingerprints, prefixes and bulk picks depend only on the order of
// Seeder calls.
struct Seeder {
  Store& store;
  std::string tid;
  Millis now;
  std::mt19937_64 rng{20240917};

  // One draw per digit; 32 digits make a machine fingerprint and 4 make the tail of an API key
  // prefix.
  std::string hex(size_t n) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; ++i) out += kHex[rng() % 16];
    return out;
  }

  // Returns the stored copy, which carries the id and product code the store filled in; later
  // policies and licences need that id.
  Product product(const char* name, const char* description, Millis age) {
    Product p;
    p.name = name;
    p.description = description;
    p.createdAt = now - age;
    return store.AddProduct(tid, p);
  }

  // maxMachines and durationDays are left empty when absent, which the store reads as unlimited
  // machines and no expiry.
  Policy policy(const Product& prod, const char* name, const char* type,
                std::optional<int64_t> machines, std::optional<int64_t> days, Millis age) {
    Policy p;
    p.productId = prod.id;
    p.name = name;
    p.type = type;
    p.maxMachines = machines;
    p.durationDays = days;
    p.createdAt = now - age;
    return store.AddPolicy(tid, p);
  }

  // A licence issued age ago; its expiry follows from the policy.
  License license(const Policy& pol, const char* status, const char* email, const char* name,
                  Millis age, Millis changedAgo = -1) {
    // The licence takes its product from the policy, so the two can never disagree.
    License l;
    l.productId = pol.productId;
    l.policyId = pol.id;
    l.status = status;
    l.customerEmail = email;
    l.customerName = name;
    l.createdAt = now - age;
    // A negative changedAgo, the default, means the licence was never changed, so updatedAt equals
    // createdAt.
    l.updatedAt = changedAgo < 0 ? l.createdAt : now - changedAgo;
    // Example: Pro runs 365 days, so a Pro licence made 40 days ago expires 325 days from now.
    // Perpetual policies leave expiresAt unset.
    if (pol.durationDays) l.expiresAt = l.createdAt + *pol.durationDays * kDay;
    return store.AddLicense(tid, l);
  }

  Machine machine(const License& lic, std::string fingerprint, const char* host, Millis activated,
                  Millis seen, std::optional<Millis> deactivated = std::nullopt) {
    Machine m;
    m.licenseId = lic.id;
    // An empty fingerprint means "pick one": 32 random hex digits.
    m.fingerprint = fingerprint.empty() ? hex(32) : std::move(fingerprint);
    m.hostname = host;
    m.activatedAt = now - activated;
    m.lastSeenAt = now - seen;
    // deactivated is an age as well; a machine that has it is inactive from that point on.
    if (deactivated) {
      m.active = false;
      m.deactivatedAt = now - *deactivated;
    }
    return store.AddMachine(tid, m);
  }

  // Records one check result; callers pass an empty fingerprint for checks that did not come from
  // a known machine.
  void check(const License& lic, const std::string& fingerprint, const char* code, Millis ago) {
    Validation v;
    v.licenseId = lic.id;
    v.fingerprint = fingerprint;
    v.code = code;
    v.at = now - ago;
    store.AddValidation(tid, v);
  }

  void bulk(const std::vector<Policy>& policies, int64_t n);
};

void Seeder::bulk(const std::vector<Policy>& policies, int64_t n) {
  static constexpr const char* kFirst[] = {
      "Ada",   "Ben",  "Chloe", "Diego", "Emma", "Farah", "Gus",   "Hana", "Ivan", "Jonas",
      "Keiko", "Liam", "Maya",  "Nils",  "Omar", "Paula", "Quinn", "Rosa", "Sven", "Tara"};
  static constexpr const char* kLast[] = {"Adler",    "Brooks", "Costa",  "Dubois", "Evans",
                                          "Fujita",   "Garcia", "Horvat", "Ito",    "Jensen",
                                          "Kowalski", "Larsen", "Moreau", "Novak",  "Okafor",
                                          "Petrov",   "Quist",  "Rossi",  "Silva",  "Tanaka"};
  static constexpr const char* kDomains[] = {"example.com", "example.org", "studio.test",
                                             "corp.test",   "mail.test",   "devs.test"};
  std::vector<License> batch;
  batch.reserve(size_t(n));
  for (int64_t i = 0; i < n; ++i) {
    const Policy& pol = policies[rng() % policies.size()];
    // Status split: rolls 0 to 69 give ACTIVE, 70 to 79 SUSPENDED, 80 to 89 REVOKED and 90 to 99
    // EXPIRED.
    const unsigned roll = rng() % 100;
    std::string status = roll < 70   ? "ACTIVE"
                         : roll < 80 ? "SUSPENDED"
                         : roll < 90 ? "REVOKED"
                                     : "EXPIRED";
    // Policies without a duration never expire, so their EXPIRED rolls become ACTIVE.
    if (status == "EXPIRED" && !pol.durationDays) status = "ACTIVE";
    // The age is chosen so the status matches the expiry. Example: a 14-day trial gives a live
    // licence an age between 1 hour and 14 days, and an expired one between 14 days plus 1 hour
    // and 379 days. Licences with no duration use a 730-day span.
    const Millis term = pol.durationDays ? *pol.durationDays * kDay : 730 * kDay;
    const Millis span = status == "EXPIRED" ? 365 * kDay : term;
    Millis age = Millis(rng() % uint64_t(span - kHour)) + kHour;
    if (status == "EXPIRED") age += term;

    License l;
    l.productId = pol.productId;
    l.policyId = pol.id;
    l.status = status;
    l.createdAt = now - age;
    // Licences that are not active are marked as changed halfway through their life; a licence
    // made 100 days ago was last changed 50 days ago.
    l.updatedAt = status == "ACTIVE" ? l.createdAt : l.createdAt + (age / 2);
    if (pol.durationDays) l.expiresAt = l.createdAt + *pol.durationDays * kDay;
    // The names and domain are drawn even when the 15% branch ignores them, so each licence uses
    // the same number of draws.
    const char* first = kFirst[rng() % std::size(kFirst)];
    const char* last = kLast[rng() % std::size(kLast)];
    const char* domain = kDomains[rng() % std::size(kDomains)];
    if (rng() % 100 < 15) {
      // The i + 1 suffix keeps every generated email unique within the batch.
      l.customerEmail = fmt::format("buyer{}@{}", i + 1, domain);
    } else {
      l.customerName = fmt::format("{} {}", first, last);
      l.customerEmail =
          fmt::format("{}.{}{}@{}", base::ToLower(first), base::ToLower(last), i + 1, domain);
    }
    batch.push_back(std::move(l));
  }
  // The whole batch goes in with one store call, so the lock is taken once and not once per
  // licence.
  store.AddLicenses(tid, std::move(batch));
}

}  // namespace

std::string SeedDemo(Store& store, std::string_view password, Millis now, int64_t extraLicenses) {
  const std::string tid = store.AddTenant("Acme Tools", Plan{"growth", "Growth", 25, {}, 20});
  // The owner gets every permission and the viewer only the two read permissions; the results of
  // both AddUser calls are discarded.
  std::vector<std::string> all(std::begin(kAllPermissions), std::end(kAllPermissions));
  (void)store.AddUser(tid, kDemoOwner.email, kDemoOwner.name, kDemoOwner.role, true, all, password);
  (void)store.AddUser(tid, kDemoViewer.email, kDemoViewer.name, kDemoViewer.role, false,
                      {"licenses.read", "analytics.read"}, password);

  // Every record below belongs to tid and is dated relative to now.
  Seeder s{store, tid, now};
  const Product editor = s.product("Acme Editor", "Desktop editor", 240 * kDay);
  const Product sync = s.product("Acme Sync", "Background file sync for teams", 180 * kDay);
  const Product cli = s.product("Acme CLI", "", 45 * kDay);

  const Policy pro = s.policy(editor, "Pro", "SUBSCRIPTION", 2, 365, 239 * kDay);
  const Policy lifetime = s.policy(editor, "Lifetime", "PERPETUAL", {}, {}, 230 * kDay);
  const Policy editorTrial = s.policy(editor, "Trial", "TRIAL", 1, 14, 229 * kDay);
  const Policy team = s.policy(sync, "Team", "SUBSCRIPTION", 10, 30, 179 * kDay);
  const Policy syncTrial = s.policy(sync, "Trial", "TRIAL", 2, 14, 178 * kDay);
  const Policy runner = s.policy(cli, "CI Runner", "SUBSCRIPTION", {}, 365, 44 * kDay);
  const Policy cliLifetime = s.policy(cli, "Lifetime", "PERPETUAL", 1, {}, 44 * kDay);

  // Jane's licence has the longest check log, more than one page of recent checks.
  const License jane = s.license(pro, "ACTIVE", "jane.doe@example.com", "Jane Doe", 40 * kDay);
  // Three machines for the first Pro licence: a laptop seen 2 hours ago, an old PC deactivated 12
  // days ago and a desktop with a fixed fingerprint and no hostname. That leaves two active
  // machines, the Pro limit.
  const Machine laptop = s.machine(jane, "", "jane-mbp", 40 * kDay, 2 * kHour);
  const Machine oldPC = s.machine(jane, "", "DESKTOP-7Q2KD9", 39 * kDay, 12 * kDay, 12 * kDay);
  const Machine desk =
      s.machine(jane, "8f14e45fceea167a5a36dedd4bea2543-ws-linux-x64", "", 12 * kDay, 20 * kMinute);
  // Each entry points at one of the machines above. A null machine logs the check with an empty
  // fingerprint, as for the rejected checks.
  const struct {
    const Machine* m;
    const char* code;
    Millis ago;
  } janeLog[] = {
      {&laptop, "VALID", 20 * kMinute},
      {&desk, "VALID", 2 * kHour},
      {nullptr, "FINGERPRINT_MISMATCH", 5 * kHour},
      {&laptop, "VALID", 1 * kDay + kHour},
      {&desk, "VALID", 2 * kDay},
      {&laptop, "VALID", 3 * kDay},
      {nullptr, "TOO_MANY_MACHINES", 4 * kDay},
      {&desk, "VALID", 5 * kDay},
      {&laptop, "VALID", 6 * kDay},
      {&oldPC, "VALID", 12 * kDay},
      {&oldPC, "VALID", 13 * kDay},
      {&laptop, "VALID", 20 * kDay},
  };
  for (const auto& e : janeLog) s.check(jane, e.m ? e.m->fingerprint : "", e.code, e.ago);

  const License northwind = s.license(pro, "ACTIVE", "ops@northwind.test", "", 20 * kDay);
  const Machine nw = s.machine(northwind, "", "nw-build-01", 20 * kDay, 3 * kHour);
  s.check(northwind, nw.fingerprint, "VALID", 3 * kHour);

  const License marcus =
      s.license(pro, "SUSPENDED", "marcus@lee.dev", "Marcus Lee", 100 * kDay, 6 * kDay);
  const Machine mm = s.machine(marcus, "", "marcus-xps", 100 * kDay, 6 * kDay);
  s.check(marcus, mm.fingerprint, "SUSPENDED", 5 * kDay);
  s.check(marcus, mm.fingerprint, "VALID", 7 * kDay);

  const License priya =
      s.license(lifetime, "ACTIVE", "priya@studio-n.test", "Priya Natarajan", 200 * kDay);
  const Machine p1 = s.machine(priya, "", "studio-mac-1", 200 * kDay, 30 * kMinute);
  s.machine(priya, "", "studio-mac-2", 150 * kDay, 4 * kHour);
  s.machine(priya, "", "render-box", 90 * kDay, 2 * kDay);
  s.check(priya, p1.fingerprint, "VALID", 30 * kMinute);

  const License tom =
      s.license(lifetime, "REVOKED", "tom@becker.test", "Tom Becker", 210 * kDay, 60 * kDay);
  const Machine tm = s.machine(tom, "", "tb-laptop", 210 * kDay, 60 * kDay, 60 * kDay);
  s.check(tom, tm.fingerprint, "REVOKED", 59 * kDay);

  const License oldTrial =
      s.license(editorTrial, "EXPIRED", "trial-user@mail.test", "", 30 * kDay, 16 * kDay);
  s.check(oldTrial, "", "EXPIRED", 15 * kDay);

  const License ana =
      s.license(editorTrial, "ACTIVE", "ana.souza@example.org", "Ana Souza", 3 * kDay);
  const Machine am = s.machine(ana, "", "ana-surface", 3 * kDay, 1 * kHour);
  s.check(ana, am.fingerprint, "VALID", 1 * kHour);

  const License globex = s.license(team, "ACTIVE", "it@globex.test", "Globex IT", 20 * kDay);
  for (int i = 1; i <= 6; ++i) {
    // Six workstations activated 19 to 14 days ago, each seen and checked i hours ago; only the
    // sixth is deactivated, a day ago.
    const Machine g =
        s.machine(globex, "", fmt::format("globex-ws-{:02}", i).c_str(), (20 - i) * kDay, i * kHour,
                  i == 6 ? std::optional<Millis>(kDay) : std::nullopt);
    s.check(globex, g.fingerprint, "VALID", i * kHour);
  }
  // A machine activated a few hours ago counts as today's activation.
  s.machine(globex, "", "globex-laptop-new", 3 * kHour, 10 * kMinute);

  const License initech =
      s.license(team, "EXPIRED", "accounts@initech.test", "Initech", 35 * kDay, 5 * kDay);
  s.check(initech, "", "EXPIRED", 4 * kDay);

  const License evaluator =
      s.license(syncTrial, "SUSPENDED", "evaluator@contoso.test", "", 5 * kDay, 2 * kDay);
  s.check(evaluator, "", "SUSPENDED", 1 * kDay);

  const License bot = s.license(runner, "ACTIVE", "ci@acme-partners.test", "Build Bot", 30 * kDay);
  for (int i = 1; i <= 4; ++i) {
    const Machine r =
        s.machine(bot, "", fmt::format("runner-{}", i).c_str(), (30 - i) * kDay, i * 15 * kMinute);
    // The fourth runner's latest check is logged as HEARTBEAT_DEAD and the others as VALID.
    s.check(bot, r.fingerprint, i == 4 ? "HEARTBEAT_DEAD" : "VALID", i * 15 * kMinute);
  }

  const License lena =
      s.license(cliLifetime, "REVOKED", "lena@fischer.test", "Lena Fischer", 40 * kDay, 10 * kDay);
  s.check(lena, "", "REVOKED", 9 * kDay);

  // k is reused for all three keys. AddAPIKey takes a copy, so k.id stays empty and each key gets
  // a new id. revokedAt is set only before the last add, so the first two keys stay active. A
  // prefix of "tb_live_" plus 4 hex digits is 12 characters, as long as the ones CreateAPIKey
  // keeps.
  APIKey k;
  k.name = "Acme Editor 2.x";
  k.prefix = "tb_live_" + s.hex(4);
  k.createdAt = now - 60 * kDay;
  store.AddAPIKey(tid, k);
  k.name = "CI";
  k.prefix = "tb_live_" + s.hex(4);
  k.createdAt = now - 10 * kDay;
  store.AddAPIKey(tid, k);
  k.name = "Legacy installer";
  k.prefix = "tb_live_" + s.hex(4);
  k.createdAt = now - 200 * kDay;
  k.revokedAt = now - 30 * kDay;
  store.AddAPIKey(tid, k);

  // Replaces the store's default health list; here webhooks shows as DEGRADED.
  store.SetHealth({{"api", "UP", 4},
                   {"database", "UP", 2},
                   {"license-validation", "UP", 7},
                   {"webhooks", "DEGRADED", 840},
                   {"email", "UP", 31}});

  // The generated licences are spread over all seven demo policies.
  if (extraLicenses > 0) {
    s.bulk({pro, lifetime, editorTrial, team, syncTrial, runner, cliLifetime}, extraLicenses);
  }
  // The bulk ages are random, so the licences are put back in creation order; the sort also
  // rebuilds the id index.
  store.SortLicenses(tid);
  return tid;
}

}  // namespace tallybrook::devserver
