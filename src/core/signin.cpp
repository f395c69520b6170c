/*
 * Turns a sign-in or sign-up answer into a saved account. SignIn and SignUp call the service and
 * then SaveSession. SaveSession runs KeepSession and turns an unwritten file into a failure.
 * KeepSession upserts the account through cfg.Update and reports where the token went and any
 * keyring problem.
 */
#include "core/signin.h"

#include "base/quote.h"

namespace tallybrook::core {

config::Account AccountOf(const api::AuthResponse& answer, const std::string& server) {
  config::Account a;
  a.Server = server;
  a.Email = answer.User.Email;
  a.Token = answer.Token;
  a.OrgID = answer.User.TenantID;
  a.OrgName = answer.User.TenantName;
  a.Role = answer.User.Role;
  a.Plan = answer.User.PlanName;
  // The expiry is read from the token itself rather than from a field of the answer.
  a.ExpiresAt = config::TokenExpiry(answer.Token);
  return a;
}

SignedIn KeepSession(config::Config& cfg, const std::string& server,
                     const api::AuthResponse& answer) {
  SignedIn out{.account = AccountOf(answer, server), .user = answer.User};
  // The change goes to the file as it is now, so other programs' changes are kept.
  const auto change = [&out](config::Config& c) { c.Upsert(out.account); };
  // On a failed write the same upsert is applied to the in-memory cfg, so the account is usable
  // for the rest of the run.
  if (auto saved = cfg.Update(change); !saved) {
    change(cfg);
    out.unsaved = saved.error();
    // tokenPlace and storeProblem stay empty when the file was not written.
    return out;
  }
  // The saved entry is looked up again by ID; if it is missing, the configuration's general token
  // place is reported instead.
  const config::Account* kept = cfg.Find(out.account.ID());
  out.tokenPlace = kept != nullptr ? cfg.TokenPlace(*kept) : cfg.TokenPlace();
  out.storeProblem = cfg.TokenStoreProblem();
  return out;
}

base::Result<SignedIn> SaveSession(config::Config& cfg, const std::string& server,
                                   const api::AuthResponse& answer) {
  SignedIn out = KeepSession(cfg, server, answer);
  if (out.unsaved) {
    return base::Error::Wrap("signed in, but could not save the session", *out.unsaved);
  }
  return out;
}

base::Result<SignedIn> SignIn(const api::Client& client, config::Config& cfg,
                              const std::string& server, std::string_view email,
                              std::string_view password) {
  // The password is passed untrimmed, so leading or trailing spaces stay part of it.
  TRY(api::AuthResponse answer, client.Login(base::Trim(email), password));
  return SaveSession(cfg, server, answer);
}

base::Result<SignedIn> SignUp(const api::Client& client, config::Config& cfg,
                              const std::string& server, std::string_view company,
                              std::string_view email, std::string_view password) {
  TRY(api::AuthResponse answer, client.Signup(base::Trim(company), base::Trim(email), password));
  return SaveSession(cfg, server, answer);
}

}  // namespace tallybrook::core
