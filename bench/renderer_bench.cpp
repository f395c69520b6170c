// Cost of turning a view into terminal bytes: a 200x60 styled frame where one line changed
// (a value updating; a cursor moving in a list changes two), and a full redraw (after a
// resize).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "term/renderer.h"

namespace {

constexpr int kWidth = 200;
constexpr int kHeight = 60;

// A frame like the app's: styled cells, lines wider than the screen, one marked row and one
// row with a changing value.
std::string makeFrame(int marked, int value = 0) {
  std::string s;
  for (int r = 0; r < kHeight; r++) {
    if (r) s += '\n';
    s += r == marked ? "\x1b[7m> " : "  ";
    if (r == 30) s += "value " + std::to_string(value) + " ";
    for (int c = 0; c < 9; c++) {
      s += "\x1b[38;2;120;140;200mcell ";
      s += std::to_string(r * 10 + c);
      s += "\x1b[0m \xe2\x94\x82 licence-key-ABCDEF ";
    }
    if (r == marked) s += "\x1b[0m";
  }
  return s;
}

void BM_OneLineChanged(benchmark::State& state) {
  auto mode = static_cast<term::Renderer::Mode>(state.range(0));
  std::vector<std::string> frames = {makeFrame(10, 1), makeFrame(10, 2)};
  term::Renderer r(mode, kWidth, kHeight);
  (void)r.Start();
  (void)r.Frame(frames[0]);
  size_t i = 1;
  size_t bytes = 0;
  int64_t frames_drawn = 0;
  for (auto _ : state) {
    std::string out = r.Frame(frames[i]);
    bytes += out.size();
    frames_drawn++;
    benchmark::DoNotOptimize(out);
    i ^= 1;
  }
  state.counters["bytes/frame"] = static_cast<double>(bytes) / static_cast<double>(frames_drawn);
}
BENCHMARK(BM_OneLineChanged)->Arg(0)->Arg(1)->ArgNames({"inline"});

void BM_FullRedraw(benchmark::State& state) {
  auto mode = static_cast<term::Renderer::Mode>(state.range(0));
  std::string frame = makeFrame(10);
  term::Renderer r(mode, kWidth, kHeight);
  (void)r.Start();
  (void)r.Frame(frame);
  size_t bytes = 0;
  int64_t frames_drawn = 0;
  for (auto _ : state) {
    (void)r.Resize(kWidth, kHeight);
    std::string out = r.Frame(frame);
    bytes += out.size();
    frames_drawn++;
    benchmark::DoNotOptimize(out);
  }
  state.counters["bytes/frame"] = static_cast<double>(bytes) / static_cast<double>(frames_drawn);
}
BENCHMARK(BM_FullRedraw)->Arg(0)->Arg(1)->ArgNames({"inline"});

}  // namespace

BENCHMARK_MAIN();
