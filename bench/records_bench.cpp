// Decoding and re-encoding a 10,000-licence list, as `licenses --json` does with an answer: the
// list is decoded the client's way, element by element inside the answer's own text.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <memory>
#include <string_view>
#include <utility>

#include "api/client.h"
#include "api/records.h"
#include "base/json.h"
#include "base/json_list.h"
#include "base/json_writer.h"
#include "pieces_transport.h"

namespace {

using namespace tallybrook;

std::string licenceList(int n) {
  // Builds a compact JSON array of n licences whose fields vary with i: product IDs repeat every 7
  // elements, policy IDs every 13, every third licence is SUSPENDED, every fourth has a null
  // expiresAt, and only even ones get a non-empty customerName; for i = 12 that gives SUSPENDED, a
  // null expiresAt and "Customer 12".
  base::json::Writer w(false);
  w.StartArray();
  for (int i = 0; i < n; ++i) {
    w.StartObject()
        .Member("id", fmt::format("{:08x}-1111-4222-8333-{:012x}", i, i))
        .Member("productId", fmt::format("{:08x}-2222-4222-8333-{:012x}", i % 7, i % 7))
        .Member("policyId", fmt::format("{:08x}-3333-4222-8333-{:012x}", i % 13, i % 13))
        .Member("key", fmt::format("K{:03X}-ABCD-EFGH-{:04X}", i % 4096, i % 65536))
        .Member("status", i % 3 == 0 ? "SUSPENDED" : "ACTIVE");
    // expiresAt is written as a separate key and value because its value is null for some elements
    // and a text for others.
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
    // The copy stays outside the measured time, so each iteration decodes a fresh, unchanged text
    // and the timing covers decoding alone.
    state.PauseTiming();
    std::string answer = text;  // decoding changes the text
    state.ResumeTiming();
    std::vector<api::License> list;
    auto r = api::DecodeList(answer, list);
    if (!r.ok()) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(list.data());
  }
  // Throughput is counted in bytes of JSON input per iteration.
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

// `licenses --json` as it reads a list that arrives in pieces of 256 KiB: each element decoded
// as its piece comes in and written out; the frame alone, for comparison.
void feedInPieces(base::json::ElementStream& stream, const std::string& text) {
  constexpr size_t kPiece = 256 * 1024;
  // A failed Feed stops feeding the rest, and Finish is never called.
  for (size_t i = 0; i < text.size(); i += kPiece) {
    if (!stream.Feed(std::string_view(text).substr(i, kPiece)).ok()) return;
  }
}

void BM_StreamLicences(benchmark::State& state) {
  const std::string text = licenceList(static_cast<int>(state.range(0)));
  api::Client client = api::Client::New("https://bench.test", "tok");
  // Swapping in the pieces transport makes EachLicense receive the list in 256 KiB pieces with no
  // network involved.
  client.Wire = std::make_shared<bench::PiecesTransport>(text, 256 * 1024);
  for (auto _ : state) {
    base::json::Writer w(true, true);
    size_t written = 0;
    // The sink only counts the bytes the writer streams out, so encoded output is measured without
    // keeping it.
    w.StreamTo([&written](std::string_view chunk) { written += chunk.size(); });
    w.StartArray();
    // Returning true from the callback keeps the stream going after each licence is encoded.
    auto done = client.EachLicense("", "", [&w](const api::License& l) {
      api::Encode(w, l);
      return true;
    });
    if (!done.ok()) state.SkipWithError("stream failed");
    w.EndArray();
    // Take returns whatever the writer has not yet streamed, which is added to the count.
    benchmark::DoNotOptimize(written += w.Take().size());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_StreamLicences)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_StreamFrameOnly(benchmark::State& state) {
  const std::string text = licenceList(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    size_t n = 0;
    // Each element is only counted, not decoded into a licence, so this measures the list framing
    // on its own.
    base::json::ElementStream stream([&n](const base::json::Value&) -> base::Result<void> {
      ++n;
      return {};
    });
    feedInPieces(stream, text);
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_StreamFrameOnly)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
