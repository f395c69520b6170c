#pragma once

#include <memory>
#include <string>

#include "api/transport.h"

namespace tallybrook::commands {

// What a request is doing, for a person waiting on it: "Loading licenses…".
std::string requestLabel(const api::Request& request);

// A transport that shows a spinner with the request's label on the terminal fd while a request
// takes longer than a moment, and removes it before the answer is handed back.
std::shared_ptr<const api::Transport> withSpinner(std::shared_ptr<const api::Transport> inner,
                                                  int fd);

}  // namespace tallybrook::commands
