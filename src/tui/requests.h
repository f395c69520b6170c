#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "term/program.h"

// Requests the footer's busy line shows while they are in flight. A tab or an action hands its
// request to the shell with `request`; the shell sends it unless the same one is in flight.
namespace tallybrook::tui {

// Asks the shell to send cmd: the busy line shows label until its answer is in. While a request
// with the same key (when not empty) is in flight, this one is not sent.
struct RequestMsg {
  std::string label;
  std::string key;
  term::Cmd cmd;
};

// Comes after the messages a request's command yielded; failed when one of them tells of a
// failure (a loaded list with an error, a red toast, a refused session).
struct RequestDoneMsg {
  uint64_t id = 0;
  bool failed = false;
};

// A command yielding the RequestMsg (none when cmd is empty).
term::Cmd request(std::string label, term::Cmd cmd, std::string key = "");

// cmd run to its end (the commands of a batch in it side by side) on a worker, then what it
// yielded emitted in order, then RequestDoneMsg{id}.
term::Cmd answered(uint64_t id, term::Cmd cmd);

// Whether the message tells of a failed request.
bool tellsFailure(const term::Msg& msg);

}  // namespace tallybrook::tui
