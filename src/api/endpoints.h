#pragma once

#include <span>
#include <string_view>

namespace tallybrook::api {

// One operation of the service: how a request for it is sent, and how a person waiting on it
// or wondering whether it happened is told about it.
struct Endpoint {
  std::string_view method;
  std::string_view path;   // under /api/v1, without the query; "{}" stands for one segment (an id)
  std::string_view doing;  // while it runs: "Loading licenses"
  // The command that shows whether the change was made, for a change that may have happened
  // unseen (a time-out); empty for a read.
  std::string_view check;
  bool changes = false;      // a retry could make the change twice
  bool credentials = false;  // signs in or up: a 401 answer means wrong credentials
};

// Every endpoint the client calls, in the order they are matched.
std::span<const Endpoint> Endpoints();

// The endpoint a request's method and path (any query ignored) belong to; null when none does.
const Endpoint* EndpointOf(std::string_view method, std::string_view path);

// What a request of an unknown endpoint is doing.
inline constexpr std::string_view kTalking = "Talking to Tallybrook";

}  // namespace tallybrook::api
