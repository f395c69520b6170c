// How much of an answer is read: a list as a whole has no cap, in size or in time, one record of
// it has one, and an answer that is not a list has one too, counted after gzip is undone.
#include <gtest/gtest.h>
#include <httplib.h>
#include <zlib.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "api/client.h"
#include "support/fake_server.h"
#include "support/fake_transport.h"

namespace tallybrook::api {
namespace {

using tallybrook::testing::Answer;
using tallybrook::testing::FakeServer;
using tallybrook::testing::FakeTransport;

struct Probe {
  std::string name;
};

base::Result<void> Decode(const base::json::Value& v, Probe& out) {
  auto name = v["name"].AsString();
  if (!name) return base::Error("no name");
  out.name = std::string(*name);
  return {};
}

const std::string kLicenceRecordTooLarge =
    "Tallybrook sent a list with a record larger than 1 MiB, the most this CLI reads of one "
    "record. List fewer licenses with --status or --product to leave that record out";
const std::string kRecordTooLarge =
    "Tallybrook sent a list with a record larger than 1 MiB, the most this CLI reads of one "
    "record. Report this to your Tallybrook administrator";
const std::string kAnswerTooLarge =
    "Tallybrook sent an answer larger than 10 MiB, the most this CLI reads of one answer that "
    "is not a list. Report this to your Tallybrook administrator";

std::string licence(size_t n, size_t nameLength) {
  const std::string id = std::to_string(n);
  return R"({"id":"l)" + id + R"(","key":"K)" + id + R"(-AAAA","status":"ACTIVE",)" +
         R"("customerEmail":"c)" + id + R"(@example.com","customerName":")" +
         std::string(nameLength, 'x') + R"("})";
}

// A list far past the 10 MiB an answer that is not a list may have, handed over in small
// pieces, gives every licence in order.
TEST(AnswerLimits, AListPastTenMiBGivesEveryRecord) {
  std::string body = "[";
  size_t count = 0;
  while (body.size() <= kMaxAnswer + (1 << 20)) {
    if (count > 0) body += ",";
    body += licence(count++, 300);
  }
  body += "]";
  auto api = std::make_shared<FakeTransport>();
  api->Handle("GET", "/licenses", 200, body);
  Client client = tallybrook::testing::FakeClient(api);
  auto all = client.Licenses("", "");
  ASSERT_TRUE(all.ok()) << all.error().Text();
  ASSERT_EQ(all->size(), count);
  EXPECT_EQ(all->front().ID, "l0");
  EXPECT_EQ(all->back().ID, "l" + std::to_string(count - 1));
  EXPECT_EQ(all->back().CustomerName, std::string(300, 'x'));
}

// One record, or the blanks before one, past its cap fails the list with a sentence naming the
// cap and what to do; a record under the cap is read.
TEST(AnswerLimits, OneRecordPastItsCapFailsTheList) {
  const std::string big = std::string(kMaxRecord + 100 * 1024, 'x');
  struct Case {
    const char* name;
    std::string body;
    std::string error;  // empty: read whole
  } cases[] = {
      {"under the cap", "[" + licence(1, 10) + "," + licence(2, kMaxRecord - 1024) + "]", ""},
      {"past the cap", "[" + licence(1, 10) + "," + licence(2, big.size()) + "]",
       kLicenceRecordTooLarge},
      {"blanks past the cap",
       "[" + licence(1, 10) + "," + std::string(big.size(), ' ') + licence(2, 10) + "]",
       kLicenceRecordTooLarge},
  };
  auto api = std::make_shared<FakeTransport>();
  Client client = tallybrook::testing::FakeClient(api);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    api->Handle("GET", "/licenses", 200, c.body);
    auto got = client.Licenses("", "");
    if (c.error.empty()) {
      ASSERT_TRUE(got.ok()) << got.error().Text();
      EXPECT_EQ(got->size(), 2u);
    } else {
      ASSERT_FALSE(got.ok());
      EXPECT_EQ(got.error().Text(), c.error);
    }
  }
  // A list of other records says so without the licence list's flags.
  api->Handle("GET", "/things", 200, R"([{"name":")" + big + R"("}])");
  auto things = client.Stream<Probe>("/things", [](const Probe&) {});
  ASSERT_FALSE(things.ok());
  EXPECT_EQ(things.error().Text(), kRecordTooLarge);
}

std::string gzip(const std::string& text) {
  z_stream z{};
  // 15 window bits, +16 for the gzip wrapper.
  EXPECT_EQ(deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY), Z_OK);
  std::string out(deflateBound(&z, text.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// A small gzip body that inflates past the caps still fails, over the real transport: an
// object past 10 MiB, and a list whose one element (here, blanks) is past 1 MiB.
TEST(AnswerLimits, AGzipBombStillFails) {
  FakeServer server;
  auto bomb = [](const std::string& inflated) {
    Answer a = Answer::Text(200, gzip(inflated), "application/octet-stream");
    a.headers.push_back({"Content-Encoding", "gzip"});
    EXPECT_LT(a.body.size(), inflated.size() / 100) << "not a bomb";
    return a;
  };
  server.Handle("GET", "/api/v1/one",
                bomb(R"({"name":")" + std::string(2 * kMaxAnswer, 'a') + R"("})"));
  server.Handle("GET", "/api/v1/many",
                bomb(R"([{"name":"a"},)" + std::string(2 * kMaxAnswer, ' ') + R"({"name":"b"}])"));
  Client client = Client::New(server.URL(), "tok");
  Probe p;
  auto one = client.Do("GET", "/one", std::nullopt, &p);
  ASSERT_FALSE(one.ok());
  EXPECT_EQ(one.error().Text(), kAnswerTooLarge);
  std::vector<std::string> names;
  auto many = client.Stream<Probe>("/many", [&names](const Probe& r) { names.push_back(r.name); });
  ASSERT_FALSE(many.ok());
  EXPECT_EQ(many.error().Text(), kRecordTooLarge);
  EXPECT_EQ(names, std::vector<std::string>{"a"});
  EXPECT_EQ(server.Last().Header("Accept-Encoding"), "gzip");
}

// A list that keeps arriving is read to its end however long that takes; the time limit is on
// time without a byte, so a list that stops arriving still fails as a time-out.
TEST(AnswerLimits, AListThatKeepsArrivingOutlastsTheTimeLimit) {
  httplib::Server server;
  // Twelve elements a quarter of a second apart, the last one after a gap of pause.
  auto drip = [](std::chrono::milliseconds pause) {
    return [pause](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider(
          "application/octet-stream", [pause](size_t, httplib::DataSink& sink) {
            sink.write("[", 1);
            for (int i = 0; i < 12; ++i) {
              std::this_thread::sleep_for(i == 11 ? pause : std::chrono::milliseconds(250));
              const std::string element =
                  (i > 0 ? "," : "") + std::string(R"({"name":"n)") + std::to_string(i) + R"("})";
              if (!sink.write(element.data(), element.size())) return false;
            }
            sink.write("]", 1);
            sink.done();
            return true;
          });
    };
  };
  server.Get("/api/v1/steady", drip(std::chrono::milliseconds(250)));
  server.Get("/api/v1/stalled", drip(std::chrono::milliseconds(4000)));
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread listening([&server] { server.listen_after_bind(); });
  Client client = Client::New("http://127.0.0.1:" + std::to_string(port), "tok");
  client.Timeout = std::chrono::milliseconds(1500);
  struct Case {
    const char* path;
    bool ok;
    size_t handed;
  } cases[] = {{"/steady", true, 12},
               // The eleventh element waits for the comma after it, which never comes.
               {"/stalled", false, 10}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    size_t handed = 0;
    auto got = client.Stream<Probe>(c.path, [&handed](const Probe&) { ++handed; });
    EXPECT_EQ(got.ok(), c.ok);
    if (!c.ok) {
      EXPECT_TRUE(base::Is(got.error(), kTimedOut)) << got.error().Text();
    }
    EXPECT_EQ(handed, c.handed);
  }
  server.stop();
  listening.join();
}

}  // namespace
}  // namespace tallybrook::api
