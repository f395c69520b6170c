#pragma once

// The app on an in-process fake service: saved accounts whose tokens the fake tells apart,
// each with its own organization, licences and API keys. Commands run only when a test hands
// them to Settle, so a test picks the order in which answers arrive.

#include <memory>
#include <string>
#include <vector>

#include "support/app_harness.h"
#include "support/fake_transport.h"
#include "tui/tui_fixture.h"

namespace tallybrook::tui::testing {

inline std::string LicenseJSON(const std::string& id, const std::string& email,
                               const std::string& status = "ACTIVE") {
  return R"({"id":")" + id + R"(","productId":"p1","policyId":"pl1","key":"KEY0-)" + id +
         R"(-AAAA-BBBB","status":")" + status + R"(","customerEmail":")" + email +
         R"(","createdAt":"2025-01-01T00:00:00Z"})";
}

inline std::string MeJSON(const std::string& org, const std::string& email) {
  return R"({"userId":"u","email":")" + email + R"(","name":"N","role":"admin","tenantName":")" +
         org +
         R"(","planName":"Free","permissions":["licenses.read","licenses.write",)"
         R"("products.write","api_keys.write","analytics.read"]})";
}

inline const char* kOneProduct =
    R"([{"id":"p1","name":"Gadget","code":"GADGET","createdAt":"2025-01-01T00:00:00Z"}])";
inline const char* kOnePolicy = R"([{"id":"pl1","productId":"p1","name":"Pro",
    "type":"SUBSCRIPTION","maxMachines":2,"durationDays":365,"createdAt":"2025-01-01T00:00:00Z"}])";
inline const char* kOneKey = R"([{"id":"k1","name":"CI","prefix":"tbk_live_ab12",
    "createdAt":"2025-01-01T00:00:00Z"}])";

// Every account's token is answered with its own organization; an unknown token gets 401.
struct FakeOrgs : public TuiTest {
  config::Account acme = MakeAccount("ann@acme.test", "Acme");
  config::Account globex = MakeAccount("bob@globex.test", "Globex");
  Harness h{{acme, globex}};
  tallybrook::testing::FakeAPI api = std::make_shared<tallybrook::testing::FakeTransport>();

  // Answers a GET with `forAcme` or `forGlobex` by the request's token.
  void ByToken(const std::string& path, const std::string& forAcme, const std::string& forGlobex) {
    api->Handle("GET", path,
                [this, forAcme, forGlobex](const api::Request& r) -> base::Result<api::Response> {
                  if (r.token == acme.Token) return api::Response{200, forAcme};
                  if (r.token == globex.Token) return api::Response{200, forGlobex};
                  return api::Response{401, R"({"detail":"Your session has expired."})"};
                });
  }

  void SetUp() override {
    TuiTest::SetUp();
    h.world->newClient = tallybrook::testing::FakeClients(api);
    ByToken("/auth/me", MeJSON("Acme", acme.Email), MeJSON("Globex", globex.Email));
    ByToken("/licenses", "[" + LicenseJSON("a1", "only-at@acme.test") + "]",
            "[" + LicenseJSON("g1", "only-at@globex.test") + "]");
    api->Handle("GET", "/products", 200, kOneProduct);
    api->Handle("GET", "/policies", 200, kOnePolicy);
    api->Handle("GET", "/api-keys", 200, kOneKey);
    h.Start(112, 40);
    h.Settle(h.app->Init());
  }

  // Goes to the tab with the shortcut and lets its load answer.
  void Open(const std::string& shortcut) { h.Settle(h.Key(shortcut)); }

  bool Shows(const std::string& text) { return h.Screen().find(text) != std::string::npos; }

  // Requests that change something, as "POST /licenses/a1/actions/revoke".
  std::vector<std::string> Changes() const {
    std::vector<std::string> out;
    for (const auto& line : api->Lines()) {
      if (line.rfind("GET ", 0) != 0) out.push_back(line);
    }
    return out;
  }
};

}  // namespace tallybrook::tui::testing
