// The error answers of the service: any body and status give an error that keeps the status,
// has a non-empty message without surrounding blanks, and is the session-expired error
// exactly for a 401 outside sign-in and sign-up.
#include "api/client.h"
#include "api/endpoints.h"
#include "base/quote.h"
#include "fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tallybrook;
  fuzz::Input in(data, size);
  const uint8_t pick = in.Byte();
  // Mostly the statuses the client maps, sometimes anything from 300 up.
  static constexpr int kStatuses[] = {400, 401, 403, 404, 409, 422, 429, 500, 502, 503};
  const int status = pick & 0x80 ? 300 + in.Byte() * 2 : kStatuses[(pick & 0x7f) % 10];
  // Any endpoint of the table, or none (a request the table lacks).
  const auto endpoints = api::Endpoints();
  const size_t which = in.Byte() % (endpoints.size() + 1);
  const api::Endpoint* endpoint = which < endpoints.size() ? &endpoints[which] : nullptr;
  const std::string_view body = in.Rest();

  const base::Error e = api::Client::failure(status, endpoint, body);
  const std::string& m = e.Message();
  FUZZ_CHECK(e.Status() == status, m);
  FUZZ_CHECK(!m.empty() && base::Trim(m) == m, fuzz::Show(m));
  const bool credentials = endpoint != nullptr && endpoint->credentials;
  FUZZ_CHECK(base::Is(e, api::kSessionExpired) == (status == 401 && !credentials), m);
  FUZZ_CHECK(api::IsUnauthorized(e) == (status == 401), m);
  return 0;
}
