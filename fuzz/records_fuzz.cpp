// The service's JSON records: whatever decodes is written out, and that text decodes again
// to a record that writes the same text, pretty or compact.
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
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  const uint8_t pick = in.Byte();
  kChecks[pick % (sizeof kChecks / sizeof kChecks[0])](in.Rest());
  return 0;
}
