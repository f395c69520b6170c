#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "records.h"
#include "store.h"

// Demo data: the organization "Acme Tools" with an owner, a read-only viewer, three products,
// policies of every type, licences in every state, machines, check logs and API keys. The data
// comes from a fixed seed; its times are relative to the start of the server.
namespace tallybrook::devserver {

struct DemoUser {
  const char* email;
  const char* name;
  const char* role;
};
inline constexpr DemoUser kDemoOwner{"owner@acme.test", "Olivia Owner", "Owner"};
inline constexpr DemoUser kDemoViewer{"viewer@acme.test", "Victor Viewer", "Viewer"};

// Seeds the demo organization and returns its id. extraLicenses more licences, spread over the
// demo policies, states and made-up customers, are added for load tests.
std::string SeedDemo(Store& store, std::string_view password, Millis now, int64_t extraLicenses);

}  // namespace tallybrook::devserver
