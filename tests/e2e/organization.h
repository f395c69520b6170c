#pragma once

// What several end-to-end suites arrange the same way on the shared dev server.

#include <map>
#include <string>

#include "api/client.h"
#include "base/error.h"
#include "support/devserver.h"

namespace tallybrook::testing {

// An organization of its own, with one product and one 30-day trial policy, so that what a
// suite makes there shows in no other test.
struct Organization {
  std::string token;  // the owner's session
  api::Product product;
  api::Policy policy;
};

inline base::Result<Organization> NewOrganization(const DevServer& server,
                                                  const std::string& company,
                                                  const std::string& ownerEmail,
                                                  const std::string& productName,
                                                  const std::string& policyName) {
  TRY(auto signup,
      api::Client::New(server.URL(), "").Signup(company, ownerEmail, "a-long-password"));
  const auto c = api::Client::New(server.URL(), signup.Token);
  TRY(auto product, c.CreateProduct(productName, ""));
  TRY(auto policy,
      c.CreatePolicy(
          {.ProductID = product.ID, .Name = policyName, .Type = "TRIAL", .DurationDays = 30}));
  return Organization{signup.Token, std::move(product), std::move(policy)};
}

// The environment of a run signed in through TALLYBROOK_TOKEN, with a config file that does not
// exist and no clipboard program on PATH, so copies can only fall back to the terminal.
inline std::map<std::string, std::string> TokenEnvWithoutClipboard(const DevServer& server,
                                                                   const std::string& token,
                                                                   const std::string& config) {
  return {{"PATH", "/nonexistent"},
          {"TERM", "xterm-256color"},
          {"TALLYBROOK_TOKEN", token},
          {"TALLYBROOK_SERVER", server.URL()},
          {"TALLYBROOK_CONFIG", config}};
}

}  // namespace tallybrook::testing
