// The licences tab with a large organization: a dev server seeded with 20,000 extra licences,
// the list loaded into the tab, then one filter keystroke, one cursor move, opening a detail
// and each step of the status filter (request, answer, rows and drawing) at 112x40.
// Before the benchmarks it prints the memory that the first load takes at its peak, against
// the size of the list's JSON.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "api/client.h"
#include "support/devserver.h"
#include "term/color.h"
#include "tui/licenses.h"

namespace {

using namespace tallybrook;

constexpr int kWidth = 112;
constexpr int kHeight = 40;

// The process's resident memory now, or at its peak since the last resetPeak, in bytes.
long statusField(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(line.find(':') + 1)) * 1024;
  }
  return -1;
}
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

struct World {
  testing::DevServer server{{"--licenses", "20000"}};
  tui::Session s;
  std::unique_ptr<tui::Licenses> tab = std::make_unique<tui::Licenses>();

  World() {
    auto login = api::Client::New(server.URL(), "")
                     .Login(testing::DevServer::kOwner, testing::DevServer::kPassword);
    if (!login) throw std::runtime_error(login.error().Text());
    s.client = std::make_shared<const api::Client>(api::Client::New(server.URL(), login->Token));
    s.me = std::make_shared<const api::Me>(login->User);
    s.world = tui::SystemWorld();
  }

  std::string press(const std::string& name, const std::string& text = "") {
    term::Cmd cmd = tab->update(s, term::Msg(term::KeyMsg{name, text}));
    benchmark::DoNotOptimize(cmd);
    return tab->view(s, kWidth, kHeight);
  }
  // Runs a load command and hands its answer to the tab.
  void deliver(const term::Cmd& cmd) {
    if (cmd) tab->update(s, cmd());
  }
};

World* world = nullptr;

void BM_FilterKeystroke(benchmark::State& state) {
  World& w = *world;
  w.press("/", "/");
  w.press("e", "e");
  bool typed = false;  // alternates between "ex" and "e": every iteration is one keystroke
  for (auto _ : state) {
    std::string v = typed ? w.press("backspace") : w.press("x", "x");
    benchmark::DoNotOptimize(v.data());
    typed = !typed;
  }
  w.press("esc");
}
BENCHMARK(BM_FilterKeystroke)->Unit(benchmark::kMicrosecond);

void BM_CursorMove(benchmark::State& state) {
  World& w = *world;
  int n = 0;
  for (auto _ : state) {
    // Down through the middle of the list and back, so that it scrolls.
    std::string v = w.press((n++ / 100) % 2 == 0 ? "down" : "up");
    benchmark::DoNotOptimize(v.data());
  }
}
BENCHMARK(BM_CursorMove)->Unit(benchmark::kMicrosecond);

void BM_OpenDetail(benchmark::State& state) {
  World& w = *world;
  for (auto _ : state) {
    std::string v = w.press("enter");  // drawn from the list's record; its request not run
    benchmark::DoNotOptimize(v.data());
    state.PauseTiming();
    w.press("esc");
    state.ResumeTiming();
  }
}
BENCHMARK(BM_OpenDetail)->Unit(benchmark::kMicrosecond);

// One step of "f" to the filter at statusFilters[range(0)]: the request to the dev server, the
// answer's rows and the drawing.
void BM_StatusStep(benchmark::State& state) {
  World& w = *world;
  const int target = static_cast<int>(state.range(0));
  const int before = (target + 3) % 4;
  while (w.tab->status() != before) {
    w.deliver(w.tab->update(w.s, term::Msg(term::KeyMsg{"f", "f"})));
  }
  for (auto _ : state) {
    term::Cmd load = w.tab->update(w.s, term::Msg(term::KeyMsg{"f", "f"}));
    w.deliver(load);
    std::string v = w.tab->view(w.s, kWidth, kHeight);
    benchmark::DoNotOptimize(v.data());
  }
  state.counters["rows"] = static_cast<double>(w.tab->table().rows().size());
  state.SetLabel(target == 0 ? "all" : std::string(tui::statusFilters[target]));
}
BENCHMARK(BM_StatusStep)
    ->DenseRange(0, 3)
    ->Iterations(1)
    ->Repetitions(7)
    ->Unit(benchmark::kMillisecond);

// The first load of the whole list into the tab, as the app does it: the request, the answer
// decoded, the rows built and the list drawn.
void reportMemory(World& w) {
  constexpr double kMB = 1024.0 * 1024.0;
  double json = 0;
  if (auto raw = w.s.client->send("GET", "/licenses", std::nullopt)) json = raw->size();
  const long base = statusField("VmRSS:");
  resetPeak();
  term::Msg answer = w.tab->load(w.s)();  // the request and the decoding, as a command runs
  const long request = statusField("VmHWM:");
  resetPeak();
  w.tab->update(w.s, answer);  // the rows, on the loop
  answer.reset();
  std::string v = w.tab->view(w.s, kWidth, kHeight);
  benchmark::DoNotOptimize(v.data());
  const long rows = statusField("VmHWM:");
  const long peak = std::max(request, rows);
  std::printf(
      "licences: %zu, list JSON %.1f MB\n"
      "resident before the load %.1f MB; peak during the request %.1f MB, while building the "
      "rows %.1f MB\n"
      "the load's peak over the start: %.1f MB = %.2f x the JSON\n\n",
      w.tab->data() ? w.tab->data()->list.size() : 0, json / kMB, base / kMB, request / kMB,
      rows / kMB, (peak - base) / kMB, (peak - base) / json);
}

}  // namespace

int main(int argc, char** argv) {
  term::SetProfile(term::Profile::TrueColor);  // what a real terminal draws
  term::SetDarkBackground(true);
  benchmark::Initialize(&argc, argv);
  World w;
  world = &w;
  reportMemory(w);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
