// The list table with 20,000 licence-like rows: replacing the rows (a reload), and one
// keystroke in the filter prompt (re-filtering plus drawing a 112x40 body), the work that must
// stay well under a frame for typing to feel instant.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <string>
#include <vector>

#include "term/color.h"
#include "term/keys.h"
#include "term/text.h"
#include "tui/table.h"
#include "ui/palette.h"

namespace {

using tallybrook::tui::Column;
using tallybrook::tui::Row;
using tallybrook::tui::Table;

constexpr int kRows = 20000;
constexpr int kWidth = 112;
constexpr int kHeight = 40;

const char* const kCustomers[] = {"Initech",          "Globex Corporation", "Umbrella",   "Hooli",
                                  "Stark Industries", "Wayne Enterprises",  "Acme Tools", "Soylent",
                                  "Tyrell",           "Cyberdyne Systems"};
const char* const kProducts[] = {"Desktop Pro", "Render Farm", "Build Agent", "Studio"};

std::vector<Row> makeRows() {
  namespace ui = tallybrook::ui;
  std::vector<Row> rows;
  rows.reserve(kRows);
  for (int i = 0; i < kRows; ++i) {
    std::string n = std::to_string(100000 + i);
    std::string key = "TB-" + n + "-XXXX-XXXX";
    std::string customer = std::string(kCustomers[i % 10]) + " " + std::to_string(i % 997);
    std::string email = "user" + std::to_string(i) + "@example.com";
    std::string product = kProducts[i % 4];
    const char* status = i % 7 == 0 ? "revoked" : (i % 5 == 0 ? "suspended" : "active");
    Row r;
    r.id = "lic_" + n;
    r.cells = {
        ui::Code.Render(key), ui::Good.Render(std::string("● ") + status), customer, email, product,
        "5 Mar 2025"};
    r.search = term::FoldCase(key + " " + customer + " " + email + " " + product);
    rows.push_back(std::move(r));
  }
  return rows;
}

Table makeTable() {
  return Table("No licences yet.", {{"Key", 24},
                                    {"Status", 12},
                                    {"Customer", 0, true},
                                    {"Email", 0, true},
                                    {"Product", 12},
                                    {"Issued", 11}});
}

void reportPeak(benchmark::State& state) {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  state.counters["peak_MB"] = static_cast<double>(u.ru_maxrss) / 1024.0;  // Linux: kB
}

term::KeyMsg typed(const std::string& c) { return term::KeyMsg{c, c}; }

void BM_SetRows(benchmark::State& state) {
  term::SetProfile(term::Profile::TrueColor);
  const std::vector<Row> rows = makeRows();
  Table t = makeTable();
  t.setRows(rows);
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<Row> copy = rows;  // the tab builds a fresh list on every load
    state.ResumeTiming();
    t.setRows(std::move(copy));
    benchmark::DoNotOptimize(t.visible().data());
  }
  reportPeak(state);
}
BENCHMARK(BM_SetRows)->Unit(benchmark::kMillisecond);

// Alternately types a character and deletes it, with the prompt open: each iteration is one
// keystroke (applyFilter over all rows) and one drawing of the body.
void BM_FilterKeystroke(benchmark::State& state) {
  term::SetProfile(term::Profile::TrueColor);
  Table t = makeTable();
  t.setRows(makeRows());
  t.update(typed("/"));
  // range(0): what is typed before the measured keystrokes; "" measures the first letter
  // (every row still visible before it), "glo" a narrowing filter.
  const std::string before = state.range(0) == 0 ? "" : "glo";
  for (char c : before) t.update(typed(std::string(1, c)));
  const term::KeyMsg keys[] = {typed("b"), term::KeyMsg{"backspace", ""}};
  int i = 0;
  size_t bytes = 0;
  for (auto _ : state) {
    t.update(keys[i]);
    std::string view = t.view(kWidth, kHeight);
    bytes += view.size();
    benchmark::DoNotOptimize(view);
    i ^= 1;
  }
  state.counters["visible"] = static_cast<double>(t.visible().size());
  state.counters["view_bytes"] =
      static_cast<double>(bytes) / static_cast<double>(state.iterations());
  reportPeak(state);
}
BENCHMARK(BM_FilterKeystroke)
    ->Arg(0)
    ->Arg(1)
    ->ArgNames({"narrowed"})
    ->Unit(benchmark::kMicrosecond);

// Moving the cursor and drawing: the work of holding "down".
void BM_CursorKeystroke(benchmark::State& state) {
  term::SetProfile(term::Profile::TrueColor);
  Table t = makeTable();
  t.setRows(makeRows());
  const term::KeyMsg keys[] = {term::KeyMsg{"pgdown", ""}, term::KeyMsg{"pgup", ""}};
  int i = 0;
  for (auto _ : state) {
    t.update(keys[i]);
    std::string view = t.view(kWidth, kHeight);
    benchmark::DoNotOptimize(view);
    i ^= 1;
  }
  reportPeak(state);
}
BENCHMARK(BM_CursorKeystroke)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
