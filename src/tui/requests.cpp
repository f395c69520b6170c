/*
 * Runs a request's command to its end and turns what it yielded into a batch of messages followed
 * by RequestDoneMsg. collect flattens batches, whose commands it runs side by side, and sequences,
 * run one after another, into one list in their written order. answered checks each message with
 * tellsFailure and marks the done message failed when any of them tells of a failure.
 */
#include "tui/requests.h"

#include <functional>
#include <utility>

#include "base/together.h"
#include "tui/keys.h"
#include "tui/licenses.h"
#include "tui/messages.h"
#include "tui/overview.h"
#include "tui/products.h"

namespace tallybrook::tui {

namespace {

// Each part of a batch is gathered into its own slot, so the side-by-side jobs never share a
// vector. Joining the slots afterwards keeps the batch's order, whatever order the jobs finish in.
// Empty messages are dropped.
void collect(const term::Cmd& cmd, std::vector<term::Msg>& out) {
  if (!cmd) return;
  term::Msg m = cmd();
  if (const auto* b = std::any_cast<term::BatchMsg>(&m)) {
    std::vector<std::vector<term::Msg>> parts(b->cmds.size());
    std::vector<std::function<void()>> jobs;
    for (size_t i = 0; i < b->cmds.size(); ++i) {
      jobs.push_back([&parts, &b, i] { collect(b->cmds[i], parts[i]); });
    }
    base::Together(std::move(jobs));
    for (auto& p : parts) {
      for (auto& x : p) out.push_back(std::move(x));
    }
  } else if (const auto* s = std::any_cast<term::SequenceMsg>(&m)) {
    for (const auto& c : s->cmds) collect(c, out);
  } else if (m.has_value()) {
    out.push_back(std::move(m));
  }
}

template <class T>
bool hasError(const term::Msg& msg) {
  const T* t = std::any_cast<T>(&msg);
  return t != nullptr && t->err.has_value();
}

}  // namespace

term::Cmd request(std::string label, term::Cmd cmd, std::string key) {
  if (!cmd) return nullptr;
  return term::Emit(RequestMsg{std::move(label), std::move(key), std::move(cmd)});
}

term::Cmd answered(uint64_t id, term::Cmd cmd) {
  return [id, cmd = std::move(cmd)]() -> term::Msg {
    std::vector<term::Msg> msgs;
    collect(cmd, msgs);
    std::vector<term::Cmd> out;
    bool failed = false;
    for (auto& m : msgs) {
      failed = failed || tellsFailure(m);
      out.push_back(term::Emit(std::move(m)));
    }
    out.push_back(term::Emit(RequestDoneMsg{.id = id, .failed = failed}));
    return term::BatchMsg{std::move(out)};
  };
}

// Licence lists arrive as a shared pointer, so a null one counts as no failure.
bool tellsFailure(const term::Msg& msg) {
  if (msg.type() == typeid(ExpiredMsg)) return true;
  if (const auto* t = std::any_cast<ToastMsg>(&msg)) return t->bad;
  if (const auto* l = std::any_cast<LicensesLoadedPtr>(&msg)) return *l && (*l)->err.has_value();
  return hasError<OverviewLoaded>(msg) || hasError<ProductsLoaded>(msg) ||
         hasError<KeysLoaded>(msg) || hasError<LicenseDetailLoaded>(msg);
}

}  // namespace tallybrook::tui
