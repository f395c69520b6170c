// Decoding and re-encoding a 10,000-licence list, as `licenses --json` does with an answer: the
// list is decoded the client's way, element by element inside the answer's own text.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "api/client.h"
#include "api/records.h"
#include "base/json.h"

namespace {

using namespace tallybrook;

std::string licenceList(int n) {
  base::json::Writer w(false);
  w.StartArray();
  for (int i = 0; i < n; ++i) {
    w.StartObject()
        .Member("id", fmt::format("{:08x}-1111-4222-8333-{:012x}", i, i))
        .Member("productId", "prod-1")
        .Member("policyId", "pol-2")
        .Member("key", fmt::format("K{:03X}-ABCD-EFGH-{:04X}", i % 4096, i % 65536))
        .Member("status", i % 3 == 0 ? "SUSPENDED" : "ACTIVE");
    w.Key("expiresAt");
    if (i % 4 == 0) {
      w.Null();
    } else {
      w.String("2026-12-15T11:30:47.123456Z");
    }
    w.Member("customerEmail", fmt::format("customer{}@example.com", i))
        .Member("customerName", i % 2 == 0 ? fmt::format("Customer {}", i) : std::string())
        .Member("createdAt", "2025-03-05T10:20:30Z")
        .Member("updatedAt", "2025-03-05T10:20:30.5+02:00")
        .EndObject();
  }
  w.EndArray();
  return w.Take();
}

void BM_DecodeLicences(benchmark::State& state) {
  const std::string text = licenceList(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    std::string answer = text;  // decoding changes the text
    state.ResumeTiming();
    std::vector<api::License> list;
    auto r = api::DecodeList(answer, list);
    if (!r.ok()) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(list.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_DecodeLicences)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_EncodeLicencesPretty(benchmark::State& state) {
  std::vector<api::License> list;
  (void)api::DecodeJSON(licenceList(static_cast<int>(state.range(0))), list);
  for (auto _ : state) {
    std::string out = api::ToJSON(list, true, true);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_EncodeLicencesPretty)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_DecodeAndReencode(benchmark::State& state) {
  const std::string text = licenceList(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    std::string answer = text;
    state.ResumeTiming();
    std::vector<api::License> list;
    (void)api::DecodeList(answer, list);
    std::string out = api::ToJSON(list, true, true);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_DecodeAndReencode)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
