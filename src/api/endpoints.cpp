/*
 * Lists the service operations the client knows and finds the one a request belongs to. EndpointOf
 * drops the query, then walks the table in order and returns the first entry whose method matches
 * exactly and whose path pattern matches segment by segment, with "{}" standing for any one
 * non-empty segment.
 */
#include "api/endpoints.h"

namespace tallybrook::api {
namespace {

// Signing in changes nothing a retry could double; signing up creates an organization.
constexpr Endpoint kEndpoints[] = {
    {"POST", "/auth/login", "Signing in", "", false, true},
    {"POST", "/auth/signup", "Creating your organization", "tallybrook login", true, true},
    {"GET", "/auth/me", "Checking your account"},
    {"GET", "/org", "Loading your organization"},
    {"GET", "/products", "Loading products"},
    {"POST", "/products", "Creating the product", "tallybrook products", true},
    {"GET", "/policies", "Loading policies"},
    {"POST", "/policies", "Creating the policy", "tallybrook policies", true},
    {"GET", "/licenses", "Loading licenses"},
    {"POST", "/licenses", "Issuing the license", "tallybrook licenses", true},
    {"GET", "/licenses/{}", "Loading the license"},
    {"POST", "/licenses/{}/revoke", "Revoking the license", "tallybrook licenses", true},
    {"POST", "/licenses/{}/suspend", "Suspending the license", "tallybrook licenses", true},
    {"POST", "/licenses/{}/reinstate", "Reinstating the license", "tallybrook licenses", true},
    {"GET", "/activations", "Loading machines"},
    {"GET", "/activations/log", "Loading recent checks"},
    {"POST", "/activations/{}/deactivate", "Freeing the machine", "tallybrook licenses show", true},
    {"GET", "/api-keys", "Loading API keys"},
    {"POST", "/api-keys", "Creating the API key", "tallybrook keys", true},
    {"DELETE", "/api-keys/{}", "Revoking the API key", "tallybrook keys", true},
    {"GET", "/stats/licensing", "Loading usage"},
    {"GET", "/stats/validation", "Loading usage"},
    {"GET", "/system/health", "Checking the service"},
};

// The next segment of a path, taken off its front: "/a/b" gives "a" and leaves "/b".
std::string_view nextSegment(std::string_view& path) {
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  // Leading slashes are skipped first, so "//a" and "/a/" both read as "a" followed by nothing;
  // once the path is used up, an empty segment comes back.
  const size_t end = path.find('/');
  const std::string_view segment = path.substr(0, end);
  path = end == std::string_view::npos ? std::string_view() : path.substr(end);
  return segment;
}

bool matches(std::string_view pattern, std::string_view path) {
  for (;;) {
    const std::string_view want = nextSegment(pattern);
    const std::string_view got = nextSegment(path);
    // Either side running out ends the walk, and it is a match only when both ran out at once. For
    // "/licenses/{}/revoke" against "/licenses/ab12", the third round wants "revoke" and gets "",
    // so it fails.
    if (want.empty() || got.empty()) return want.empty() && got.empty();
    if (want != "{}" && want != got) return false;
  }
}

}  // namespace

std::span<const Endpoint> Endpoints() { return kEndpoints; }

const Endpoint* EndpointOf(std::string_view method, std::string_view path) {
  // Everything from the first "?" on is the query, which no pattern includes.
  path = path.substr(0, path.find('?'));
  for (const Endpoint& e : kEndpoints) {
    if (e.method == method && matches(e.path, path)) return &e;
  }
  return nullptr;
}

}  // namespace tallybrook::api
