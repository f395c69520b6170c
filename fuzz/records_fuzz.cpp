// The service's JSON records: whatever decodes is written out, and that text decodes again
// to a record that writes the same text, pretty or compact. A licence read by the flat reader
// is the one the tree reads.
#include <functional>

#include "api/records.h"
#include "fuzz.h"

namespace {

using namespace tallybrook;

template <class T>
void roundTrip(std::string_view text) {
  T first;
  if (!api::DecodeJSON(text, first)) return;
  for (bool pretty : {true, false}) {
    const std::string written = api::ToJSON(first, pretty);
    T second;
    auto again = api::DecodeJSON(written, second);
    FUZZ_CHECK(again.ok(), again.error().Text() + "\nwritten: " + written);
    FUZZ_CHECK(api::ToJSON(second, pretty) == written, "input " + fuzz::Show(text) + "\nwritten " +
                                                           written + "\nthen " +
                                                           api::ToJSON(second, pretty));
  }
}

// What the flat reader reads as a licence, the tree reads as the same licence.
void flatLicence(std::string_view text) {
  api::License flat;
  const size_t used = api::DecodeFlat(text, flat);
  if (used == 0) return;
  FUZZ_CHECK(used <= text.size(), "read past the end of " + fuzz::Show(text));
  api::License tree;
  auto decoded = api::DecodeJSON(text.substr(0, used), tree);
  FUZZ_CHECK(decoded.ok(), fuzz::Show(text) + " read flat, refused as a tree: " +
                               (decoded.ok() ? std::string() : decoded.error().Text()));
  FUZZ_CHECK(api::ToJSON(flat, false) == api::ToJSON(tree, false),
             fuzz::Show(text) + " read flat as " + api::ToJSON(flat, false) + ", as a tree as " +
                 api::ToJSON(tree, false));
}

using Check = void (*)(std::string_view);
constexpr Check kChecks[] = {
    roundTrip<api::AuthResponse>,
    roundTrip<api::Me>,
    roundTrip<api::Org>,
    roundTrip<api::Product>,
    roundTrip<api::Policy>,
    roundTrip<api::NewPolicy>,
    roundTrip<api::License>,
    roundTrip<api::Machine>,
    roundTrip<api::ValidationEntry>,
    roundTrip<api::APIKey>,
    roundTrip<api::LicensingStats>,
    roundTrip<api::ValidationStats>,
    roundTrip<api::ComponentStatus>,
    roundTrip<std::vector<api::License>>,
    roundTrip<std::vector<api::Product>>,
    roundTrip<std::vector<api::Policy>>,
    roundTrip<std::vector<api::Machine>>,
    roundTrip<std::vector<api::ValidationEntry>>,
    roundTrip<std::vector<api::APIKey>>,
    roundTrip<std::vector<api::ComponentStatus>>,
    flatLicence,
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  const uint8_t pick = in.Byte();
  kChecks[pick % (sizeof kChecks / sizeof kChecks[0])](in.Rest());
  return 0;
}
