// The path of `licenses --json` through the program's own code, once, for an instruction count:
// a list answer handed on in pieces of 64 KiB as the transport hands them on, each licence read
// and written out pretty, the JSON held in a LargeBuffer. Under callgrind, only runPipeline is
// counted (scripts/bench), so reading the file and starting the process do not blur the figure.
//
// With "tree", each licence is parsed into a tree and decoded from it instead, as a licence of
// another shape than the service's usual one is.
//
//   list_pipeline FILE [tree]        FILE: a list answer, for example `curl -s` of the licences
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "api/client.h"
#include "api/records.h"
#include "base/json_list.h"
#include "base/json_writer.h"
#include "base/memory.h"
#include "pieces_transport.h"

namespace {

using namespace tallybrook;

// The bytes written and the licences read, or -1 licences when the list was refused.
[[gnu::noinline]] std::pair<size_t, long> runPipeline(const api::Client& client, bool tree) {
  base::json::Writer w(true, true);
  base::LargeBuffer held;
  w.StreamTo([&held](std::string_view chunk) { held.Append(chunk); });
  w.StartArray();
  long count = 0;
  auto write = [&w, &count](const api::License& l) {
    api::Encode(w, l);
    ++count;
  };
  base::Result<void> done;
  if (tree) {
    api::License record;
    base::json::ElementStream stream([&](const base::json::Value& v) -> base::Result<void> {
      record = api::License{};
      TRYV(api::Decode(v, record));
      write(record);
      return {};
    });
    api::Request request;
    request.onBody = [&stream](std::string_view piece) { return stream.Feed(piece).ok(); };
    auto answer = client.Wire->Send(request);
    done = answer ? stream.Finish() : base::Result<void>(answer.error());
  } else {
    done = client.EachLicense("", "", [&write](const api::License& l) {
      write(l);
      return true;
    });
  }
  w.EndArray();
  held.Append(w.Take());
  return {held.Size(), done.ok() ? count : -1};
}

}  // namespace

int main(int argc, char** argv) {
  const bool tree = argc == 3 && std::string_view(argv[2]) == "tree";
  if (argc != 2 && !tree) {
    std::fprintf(stderr, "usage: list_pipeline FILE [tree]\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.eof() && in.fail()) {
    std::fprintf(stderr, "list_pipeline: cannot read %s\n", argv[1]);
    return 1;
  }
  api::Client client = api::Client::New("https://bench.test", "tok");
  client.Wire = std::make_shared<bench::PiecesTransport>(std::move(body), 64 * 1024);
  const auto [bytes, count] = runPipeline(client, tree);
  if (count < 0) {
    std::fprintf(stderr, "list_pipeline: the list was refused\n");
    return 1;
  }
  std::printf("%ld licences, %zu bytes written\n", count, bytes);
  return 0;
}
