#pragma once
// A transport that answers every request with one body, handed on in pieces of a fixed size as
// libcurl hands them on. Shared by the benchmarks that read a list as it arrives.
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "api/transport.h"

namespace tallybrook::bench {

class PiecesTransport final : public api::Transport {
 public:
  PiecesTransport(std::string body, size_t piece) : body_(std::move(body)), piece_(piece) {}
  base::Result<api::Response> Send(const api::Request& request) const override {
    if (!request.onBody) return api::Response{200, body_};
    for (size_t i = 0; i < body_.size(); i += piece_) {
      if (!request.onBody(std::string_view(body_).substr(i, piece_))) break;
    }
    return api::Response{200, ""};
  }

 private:
  std::string body_;
  size_t piece_;
};

}  // namespace tallybrook::bench
