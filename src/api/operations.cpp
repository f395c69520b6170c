/*
 * Turns each client operation into a method, a path and an optional JSON body, and reads the
 * answer into its record through Client::Do. Ids placed in a path go through PathEscape and values
 * in a query through QueryEscape, so text from the user cannot add segments or parameters. Login
 * and Signup also pass through session, which turns an answer lacking a usable token or user email
 * into the unreadable error.
 */
#include <algorithm>
#include <utility>

#include "api/client.h"
#include "base/quote.h"

namespace tallybrook::api {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '.' || c == '~';
}

// Writes one byte as "%" and two upper-case hex digits, high half first: 0x2F ('/') gives "%2F"
// and 0xC3 gives "%C3"; multi-byte UTF-8 text is escaped byte by byte.
void percent(std::string& out, unsigned char c) {
  out += '%';
  out += kHex[c >> 4];
  out += kHex[c & 0x0f];
}

// The record starts value-initialised and Do fills it; when the exchange fails, its error is
// returned and the partly filled record is dropped.
template <class T>
base::Result<T> call(const Client& c, std::string_view method, const std::string& path,
                     const std::optional<std::string>& body = std::nullopt) {
  T out{};
  TRYV(c.Do(method, path, body, &out));
  return out;
}

// A JSON object of text members, in the order given.
std::string object(std::initializer_list<std::pair<std::string_view, std::string_view>> members) {
  // Each pair becomes a text member in the order given, and an empty value is still written.
  // Callers therefore leave out optional members themselves, as CreateProduct and IssueLicense do.
  base::json::Writer w(false);
  w.StartObject();
  for (const auto& [k, v] : members) w.Member(k, v);
  w.EndObject();
  return w.Take();
}

}  // namespace

std::string PathEscape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  // For example, "a/b c" becomes "a%2Fb%20c", which stays one segment however the id is spelled.
  for (unsigned char c : s) {
    // Sub-delimiters a segment may carry as they are; "/", ";", "," and "?" would change meaning.
    if (unreserved(c) || c == '$' || c == '&' || c == '+' || c == ':' || c == '=' || c == '@') {
      out += static_cast<char>(c);
    } else {
      percent(out, c);
    }
  }
  return out;
}

std::string QueryEscape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (unsigned char c : s) {
    // A space becomes "+", and "&", "=", "+" and "#" are percent-encoded, so "a b&c=d" gives
    // "a+b%26c%3Dd" and stays one value.
    if (unreserved(c)) {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      percent(out, c);
    }
  }
  return out;
}

base::Result<api::AuthResponse> Client::Login(std::string_view email,
                                              std::string_view password) const {
  return session(call<api::AuthResponse>(*this, "POST", "/auth/login",
                                         object({{"email", email}, {"password", password}})));
}

base::Result<api::AuthResponse> Client::Signup(std::string_view companyName, std::string_view email,
                                               std::string_view password) const {
  return session(call<api::AuthResponse>(
      *this, "POST", "/auth/signup",
      object({{"companyName", companyName}, {"email", email}, {"password", password}})));
}

base::Result<api::AuthResponse> Client::session(base::Result<api::AuthResponse> answer) const {
  // A session is a token and the user it belongs to; without either there is nothing to keep.
  // A token that could not travel in a header line (a line break, a NUL) is no token.
  if (answer && (answer->Token.empty() || answer->User.Email.empty())) return unreadable();
  // An error from the exchange passes through both checks untouched, and a broken token is
  // reported the same way as a missing one.
  if (answer && std::any_of(answer->Token.begin(), answer->Token.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
      })) {
    return unreadable();
  }
  return answer;
}

base::Result<api::Me> Client::Me() const { return call<api::Me>(*this, "GET", "/auth/me"); }

base::Result<api::Org> Client::Org() const { return call<api::Org>(*this, "GET", "/org"); }

base::Result<std::vector<api::Product>> Client::Products() const {
  return call<std::vector<api::Product>>(*this, "GET", "/products");
}

base::Result<api::Product> Client::CreateProduct(std::string_view name,
                                                 std::string_view description) const {
  // When no description is given, the member is left out rather than sent empty.
  std::string body = description.empty() ? object({{"name", name}})
                                         : object({{"name", name}, {"description", description}});
  return call<api::Product>(*this, "POST", "/products", body);
}

base::Result<std::vector<api::Policy>> Client::Policies(std::string_view productId) const {
  std::string path = "/policies";
  // An empty product id lists every policy rather than sending an empty filter.
  if (!productId.empty()) path += "?productId=" + QueryEscape(productId);
  return call<std::vector<api::Policy>>(*this, "GET", path);
}

base::Result<api::Policy> Client::CreatePolicy(const api::NewPolicy& policy) const {
  base::json::Writer w(false);
  Encode(w, policy);
  return call<api::Policy>(*this, "POST", "/policies", w.Take());
}

namespace {

std::string licensesPath(std::string_view productId, std::string_view status) {
  // Keys in alphabetical order, as form encoding writes them.
  std::string query;
  if (!productId.empty()) query += "productId=" + QueryEscape(productId);
  if (!status.empty()) {
    if (!query.empty()) query += "&";
    // With both filters, productId "p 1" gives "productId=p+1", then "&status=" and the escaped
    // result of base::ToUpper on the status; with neither filter, the path is plain "/licenses".
    query += "status=" + QueryEscape(base::ToUpper(status));
  }
  std::string path = "/licenses";
  if (!query.empty()) path += "?" + query;
  return path;
}

}  // namespace

base::Result<std::vector<api::License>> Client::Licenses(std::string_view productId,
                                                         std::string_view status) const {
  return call<std::vector<api::License>>(*this, "GET", licensesPath(productId, status));
}

base::Result<void> Client::EachLicense(std::string_view productId, std::string_view status,
                                       const std::function<bool(api::License&)>& each) const {
  // Uses the same path as Licenses, but the licenses go to each through Stream instead of coming
  // back as a vector.
  return Stream<api::License>(licensesPath(productId, status), each);
}

base::Result<api::License> Client::License(std::string_view id) const {
  return call<api::License>(*this, "GET", "/licenses/" + PathEscape(id));
}

base::Result<api::License> Client::IssueLicense(std::string_view policyId,
                                                std::string_view customerEmail,
                                                std::string_view customerName) const {
  std::string body = customerName.empty()
                         ? object({{"policyId", policyId}, {"customerEmail", customerEmail}})
                         : object({{"policyId", policyId},
                                   {"customerEmail", customerEmail},
                                   {"customerName", customerName}});
  return call<api::License>(*this, "POST", "/licenses", body);
}

base::Result<api::License> Client::LicenseAction(std::string_view id,
                                                 std::string_view action) const {
  // The action is appended as given, unescaped; the endpoint table lists revoke, suspend and
  // reinstate as the actions that follow an id.
  return call<api::License>(*this, "POST",
                            "/licenses/" + PathEscape(id) + "/" + std::string(action));
}

base::Result<std::vector<api::Machine>> Client::Machines(std::string_view licenseId) const {
  // The licenseId parameter is always sent, even when it is empty, as "?licenseId=".
  return call<std::vector<api::Machine>>(*this, "GET",
                                         "/activations?licenseId=" + QueryEscape(licenseId));
}

base::Result<std::vector<api::ValidationEntry>> Client::ValidationLog(
    std::string_view licenseId) const {
  return call<std::vector<api::ValidationEntry>>(
      *this, "GET", "/activations/log?licenseId=" + QueryEscape(licenseId));
}

base::Result<api::Machine> Client::DeactivateMachine(std::string_view activationId) const {
  return call<api::Machine>(*this, "POST",
                            "/activations/" + PathEscape(activationId) + "/deactivate");
}

base::Result<std::vector<api::APIKey>> Client::APIKeys() const {
  return call<std::vector<api::APIKey>>(*this, "GET", "/api-keys");
}

base::Result<api::APIKey> Client::CreateAPIKey(std::string_view name) const {
  return call<api::APIKey>(*this, "POST", "/api-keys", object({{"name", name}}));
}

base::Result<void> Client::RevokeAPIKey(std::string_view id) const {
  // Do is called without a record to fill, so only the success or error of the exchange comes
  // back.
  return Do("DELETE", "/api-keys/" + PathEscape(id), std::nullopt);
}

base::Result<api::LicensingStats> Client::LicensingStats() const {
  return call<api::LicensingStats>(*this, "GET", "/stats/licensing");
}

base::Result<api::ValidationStats> Client::ValidationStats() const {
  return call<api::ValidationStats>(*this, "GET", "/stats/validation");
}

base::Result<std::vector<api::ComponentStatus>> Client::Health() const {
  return call<std::vector<api::ComponentStatus>>(*this, "GET", "/system/health");
}

}  // namespace tallybrook::api
