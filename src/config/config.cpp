#include "config/config.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <optional>

#include "base/json.h"
#include "base/json_writer.h"
#include "base/quote.h"
#include "config/file.h"

namespace tallybrook::config {
namespace {

using base::Error;
using base::Result;

// ---- URLs ----

// The parts of an absolute or relative URL that this package needs.
struct URL {
  std::string scheme;
  std::string host;  // with port
};

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Characters a host may hold as they are; anything else must be percent-encoded or is refused.
bool hostChar(char c) {
  if (static_cast<unsigned char>(c) >= 0x80) return true;
  if (isAlpha(c) || isDigit(c)) return true;
  return std::strchr("-._~!$&'()*+,;=:[]<>\"", c) != nullptr;
}

bool validHost(std::string_view h) {
  for (size_t i = 0; i < h.size(); ++i) {
    if (h[i] == '%') {
      if (i + 2 >= h.size() || !isHex(h[i + 1]) || !isHex(h[i + 2])) return false;
      i += 2;
    } else if (!hostChar(h[i])) {
      return false;
    }
  }
  return true;
}

bool validOptionalPort(std::string_view port) {
  if (port.empty()) return true;
  if (port[0] != ':') return false;
  return std::all_of(port.begin() + 1, port.end(), isDigit);
}

// Parses a URL the way a strict URL library does, keeping the host's letter case.
std::optional<URL> parseURL(std::string_view s) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return std::nullopt;
  }
  URL u;
  std::string_view rest = s;
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (isAlpha(c)) continue;
    if (isDigit(c) || c == '+' || c == '-' || c == '.') {
      if (i == 0) break;
      continue;
    }
    if (c == ':') {
      if (i == 0) return std::nullopt;  // missing scheme
      u.scheme = base::ToLower(s.substr(0, i));
      rest = s.substr(i + 1);
    }
    break;
  }
  if (auto hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
  if (auto q = rest.find('?'); q != std::string_view::npos) rest = rest.substr(0, q);
  if (!u.scheme.empty() && (rest.empty() || rest[0] != '/')) return u;  // opaque: no host
  if (rest.substr(0, 2) == "//" && (!u.scheme.empty() || rest.substr(0, 3) != "///")) {
    std::string_view authority = rest.substr(2);
    if (auto slash = authority.find('/'); slash != std::string_view::npos) {
      authority = authority.substr(0, slash);
    }
    std::string_view host = authority;
    if (auto at = authority.rfind('@'); at != std::string_view::npos) {
      host = authority.substr(at + 1);
    }
    if (!host.empty() && host[0] == '[') {
      auto close = host.find(']');
      if (close == std::string_view::npos) return std::nullopt;
      if (!validOptionalPort(host.substr(close + 1))) return std::nullopt;
    } else if (auto colon = host.rfind(':'); colon != std::string_view::npos) {
      if (!validOptionalPort(host.substr(colon))) return std::nullopt;
    }
    if (!validHost(host)) return std::nullopt;
    u.host = std::string(host);
  } else if (u.scheme.empty()) {
    // A relative reference whose first segment holds a colon would read as a scheme.
    std::string_view first = rest.substr(0, rest.find('/'));
    if (first.find(':') != std::string_view::npos) return std::nullopt;
  }
  return u;
}

// ---- Base64 (RFC 4648 section 5, no padding) ----

std::optional<std::string> rawURLBase64(std::string_view in) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '-') return 62;
    if (c == '_') return 63;
    return -1;
  };
  if (in.size() % 4 == 1) return std::nullopt;
  std::string out;
  out.reserve(in.size() * 3 / 4);
  uint32_t acc = 0;
  int bits = 0;
  for (char c : in) {
    const int v = value(c);
    if (v < 0) return std::nullopt;
    acc = (acc << 6) | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((acc >> bits) & 0xff));
    }
  }
  return out;
}

// ---- the file ----

Result<void> readString(const base::json::Value& v, std::string_view key, std::string& out) {
  const auto m = v[key];
  if (!m.Exists() || m.IsNull()) return {};
  auto s = m.AsString();
  if (!s) return Error(fmt::format("cannot read {} as text", key));
  out.assign(*s);
  return {};
}

Result<void> decodeAccount(const base::json::Value& v, Account& a) {
  if (v.IsNull()) return {};
  if (!v.IsObject()) return Error("cannot read an account from a non-object value");
  TRYV(readString(v, "server", a.Server));
  TRYV(readString(v, "email", a.Email));
  TRYV(readString(v, "token", a.Token));
  TRYV(readString(v, "orgId", a.OrgID));
  TRYV(readString(v, "orgName", a.OrgName));
  TRYV(readString(v, "role", a.Role));
  TRYV(readString(v, "plan", a.Plan));
  const auto exp = v["expiresAt"];
  if (exp.Exists() && !exp.IsNull()) {
    auto s = exp.AsString();
    if (!s) return Error("cannot read expiresAt as text");
    TRY(a.ExpiresAt, base::Time::ParseRFC3339(*s));
  }
  return {};
}

// Returns whether the accounts list was JSON null (or missing).
Result<bool> decodeConfig(std::string_view text, Config& c) {
  TRY(auto doc, base::json::Parse(text));
  const auto root = doc.Root();
  if (root.IsNull()) return true;
  if (!root.IsObject()) return Error("cannot read the configuration from a non-object value");
  std::string current;
  TRYV(readString(root, "current", current));
  const auto list = root["accounts"];
  std::vector<Account> accounts;
  bool null = true;
  if (list.Exists() && !list.IsNull()) {
    if (!list.IsArray()) return Error("cannot read accounts from a non-array value");
    null = false;
    accounts.resize(list.Size());
    for (size_t i = 0; i < accounts.size(); ++i) TRYV(decodeAccount(list.At(i), accounts[i]));
  }
  c.Current = std::move(current);
  c.Accounts = std::move(accounts);
  return null;
}

// What the file holds; tokens kept in a store are written as empty.
std::string encodeConfig(const Config& c) {
  base::json::Writer w(true);
  w.StartObject();
  if (!c.Current.empty()) w.Member("current", c.Current);
  w.Key("accounts");
  if (c.AccountsNull()) {
    w.Null();
  } else {
    w.StartArray();
    for (const auto& a : c.Accounts) {
      w.StartObject();
      w.Member("server", a.Server);
      w.Member("email", a.Email);
      w.Member("token", a.TokenInStore ? std::string() : a.Token);
      w.Member("orgId", a.OrgID);
      w.Member("orgName", a.OrgName);
      w.Member("role", a.Role);
      w.Member("plan", a.Plan);
      // UTC reads back exactly; a local offset may have seconds RFC 3339 cannot write.
      w.Member("expiresAt", a.ExpiresAt.ClampedUTC().RFC3339());
      w.EndObject();
    }
    w.EndArray();
  }
  w.EndObject();
  return w.Take();
}

Result<std::string> userConfigDir(const base::Env& env) {
#if defined(_WIN32)
  std::string dir = env.Get("AppData");
  if (dir.empty()) return Error("%AppData% is not defined");
  return dir;
#elif defined(__APPLE__)
  std::string home = env.Get("HOME");
  if (home.empty()) return Error("$HOME is not defined");
  return home + "/Library/Application Support";
#else
  std::string xdg = env.Get("XDG_CONFIG_HOME");
  if (!xdg.empty() && xdg[0] == '/') return xdg;
  std::string home = env.Get("HOME");
  if (home.empty()) return Error("neither $XDG_CONFIG_HOME nor $HOME are defined");
  return home + "/.config";
#endif
}

}  // namespace

// ---- Account ----

std::string Account::ID() const { return base::ToLower(Email) + " @ " + Host(Server); }

bool Account::Expired(base::Time now) const { return !ExpiresAt.IsZero() && now > ExpiresAt; }

bool Account::Expired() const { return Expired(base::Time::Now()); }

// ---- Config ----

Account* Config::Active() {
  if (Current.empty()) return nullptr;
  for (auto& a : Accounts) {
    if (a.ID() == Current) return &a;
  }
  return nullptr;
}

Account* Config::Find(std::string_view query) {
  const auto found = Matches(query);
  return found.empty() ? nullptr : found.front();
}

std::vector<Account*> Config::Matches(std::string_view query) {
  const std::string q = base::ToLower(base::Trim(query));
  std::vector<Account*> out;
  // The stored ID keeps the host's letter case; the query has none left. An ID names one
  // account, even in a file edited to hold it twice.
  for (auto& a : Accounts) {
    if (base::ToLower(a.ID()) == q) return {&a};
  }
  for (auto& a : Accounts) {
    if (base::ToLower(a.Email) == q) out.push_back(&a);
  }
  if (!out.empty()) return out;
  for (auto& a : Accounts) {
    if (base::ToLower(a.OrgName) == q) out.push_back(&a);
  }
  return out;
}

void Config::Upsert(const Account& account) {
  std::string id = account.ID();
  accountsNull_ = false;
  auto it = std::find_if(Accounts.begin(), Accounts.end(),
                         [&](const Account& a) { return a.ID() == id; });
  if (it != Accounts.end()) {
    // The old entry goes unless the new token takes its place in the store.
    if (it->TokenInStore && !account.TokenInStore) {
      dropped_.push_back(it->StoredAs.empty() ? id : it->StoredAs);
    }
    *it = account;
  } else {
    Accounts.push_back(account);
  }
  upserted_.push_back(id);
  Current = std::move(id);
}

void Config::Remove(std::string_view id) {
  if (!Accounts.empty()) accountsNull_ = false;
  std::erase_if(Accounts, [&](const Account& a) {
    if (a.ID() != id) return false;
    if (a.TokenInStore) dropped_.push_back(a.StoredAs.empty() ? a.ID() : a.StoredAs);
    return true;
  });
  if (Current == id) {
    Current.clear();
    if (!Accounts.empty()) Current = Accounts.front().ID();
  }
}

void Config::Clear() {
  Accounts.clear();
  Current.clear();
  accountsNull_ = true;
  droppedAll_ = true;  // also entries that an edited file no longer names
}

TokenStore& Config::store() const {
  static FileTokenStore file;
  return store_ ? *store_ : file;
}

TokenStore& Config::system() const {
  static FileTokenStore file;
  return system_ ? *system_ : file;
}

void Config::KeepTokensInFile() { store_ = std::make_shared<FileTokenStore>(); }

std::string_view Config::TokenPlace() const { return store().Name(); }

std::string_view Config::TokenPlace(const Account& account) const {
  return account.TokenInStore ? system().Name() : FileTokenStore().Name();
}

base::Result<std::string> Config::TokenOf(Account& account) const {
  if (!account.Token.empty() || !account.TokenInStore) return account.Token;
  TRY(std::string target, detail::resolveLinks(path_));
  auto token = system().Get(
      {detail::absolutePath(target), account.StoredAs.empty() ? account.ID() : account.StoredAs});
  if (!token) {
    return Error::Wrap(fmt::format("cannot read your session token from the {}", system().Name()),
                       token.error());
  }
  if (*token) account.Token = std::move(**token);
  return account.Token;
}

base::Result<void> Config::Save(std::chrono::milliseconds lockWait) {
  // A Config that was not loaded knows no file; writing into the working directory would surprise.
  if (path_.empty()) return Error("cannot save the configuration: no file path");
  TRY(std::string target, detail::resolveLinks(path_));
  TRYV(detail::makeDirs(detail::dirOf(target)));
  TRY(auto lock, detail::FileLock::Acquire(path_ + ".lock", path_, lockWait));
  TRYV(write(target, lock.held()));
  lockProblem_ = lock.problem();
  return {};
}

base::Result<void> Config::Update(const std::function<void(Config&)>& change,
                                  std::chrono::milliseconds lockWait) {
  if (path_.empty()) return Error("cannot save the configuration: no file path");
  TRY(std::string target, detail::resolveLinks(path_));
  TRYV(detail::makeDirs(detail::dirOf(target)));
  TRY(auto lock, detail::FileLock::Acquire(path_ + ".lock", path_, lockWait));
  std::string onDisk;
  TRY(Config fresh, read(path_, &onDisk));
  fresh.store_ = store_;
  fresh.system_ = system_;
  change(fresh);
  TRYV(fresh.write(target, lock.held(), &onDisk));
  fresh.lockProblem_ = lock.problem();
  *this = std::move(fresh);
  return {};
}

base::Result<void> Config::write(const std::string& target, bool locked,
                                 const std::string* onDisk) {
  storeProblem_.clear();
  removalProblem_.clear();
  leftInStore_.clear();
  const std::string key = detail::absolutePath(target);
  // Entries whose account changed its ID (a new e-mail) move with it before the file names the
  // new ID; one that cannot move keeps the change out of the file.
  std::vector<std::string> moved;
  for (Account& a : Accounts) {
    if (!a.TokenInStore || a.StoredAs.empty() || a.StoredAs == a.ID()) continue;
    auto token = system().Get({key, a.StoredAs});
    if (!token) {
      return Error::Wrap(
          fmt::format("cannot move the session token of {} in the {}", a.ID(), system().Name()),
          token.error());
    }
    if (*token) {
      if (auto r = system().Put({key, a.ID()}, **token); !r) {
        return Error::Wrap(
            fmt::format("cannot move the session token of {} in the {}", a.ID(), system().Name()),
            r.error());
      }
      moved.push_back(a.StoredAs);
    }
  }
  // Tokens go to the store before the file stops holding them, so none is ever lost; a store
  // that refuses one is not asked again for the rest.
  std::vector<size_t> put;
  for (size_t i = 0; i < Accounts.size(); ++i) {
    const Account& a = Accounts[i];
    if (a.TokenInStore || a.Token.empty() || store().InFile() || !storeProblem_.empty()) continue;
    if (auto r = store().Put({key, a.ID()}, a.Token); !r) {
      // A locked keyring is to be unlocked, not worked around: a new session's token would
      // otherwise land in the file in clear without the user asking for it.
      if (base::Is(r.error(), kStoreLocked) &&
          std::find(upserted_.begin(), upserted_.end(), a.ID()) != upserted_.end()) {
        return Error(
            "your system keyring is locked. Unlock it (your desktop's password manager does) and "
            "sign in again, or sign in with --insecure-storage to keep the token in the config "
            "file",
            0, &kStoreLocked);
      }
      storeProblem_ = r.error().Text();
      continue;
    }
    put.push_back(i);
  }
  for (size_t i : put) Accounts[i].TokenInStore = true;
  if (locked) detail::sweepTemporaries(target);
  const std::string text = encodeConfig(*this);
  if (onDisk == nullptr || *onDisk != text) {
    if (auto r = detail::replaceFile(target, text); !r) {
      for (size_t i : put) Accounts[i].TokenInStore = false;
      return r;
    }
  }
  for (Account& a : Accounts) a.StoredAs = a.TokenInStore ? a.ID() : std::string();
  upserted_.clear();
  // Entries the file no longer names.
  auto drop = [&](const base::Result<void>& r, const std::string& id) {
    if (r.ok()) return;
    if (removalProblem_.empty()) removalProblem_ = r.error().Text();
    leftInStore_.push_back(id);
  };
  if (droppedAll_ && Accounts.empty()) drop(system().DeleteAll(key), "");
  dropped_.insert(dropped_.end(), moved.begin(), moved.end());
  for (const auto& id : dropped_) {
    const auto kept = std::find_if(Accounts.begin(), Accounts.end(), [&](const Account& a) {
      return a.ID() == id && a.TokenInStore;
    });
    if (kept == Accounts.end()) drop(system().Delete({key, id}), id);
  }
  dropped_.clear();
  droppedAll_ = false;
  return {};
}

base::Result<Config> Config::read(const std::string& path, std::string* text) {
  Config c(path);
  TRY(detail::FileText file, detail::readWhole(path));
  if (text != nullptr) *text = file.text;
  // An empty file (a crash before the first write, a `touch`) holds no accounts yet.
  if (file.missing || file.text.empty()) return c;
  auto null = decodeConfig(file.text, c);
  if (!null) {
    return Error::Wrap(fmt::format("{} is not valid JSON (delete it to start over)", path),
                       null.error());
  }
  c.accountsNull_ = *null;
  for (auto& a : c.Accounts) {
    a.TokenInStore = a.Token.empty();
    if (a.TokenInStore) a.StoredAs = a.ID();
  }
  return c;
}

// ---- loading ----

base::Result<std::string> Path(const base::Env& env) {
  std::string p = env.Get("TALLYBROOK_CONFIG");
  if (!p.empty()) return p;
  auto dir = userConfigDir(env);
  if (!dir) return Error::Wrap("cannot find a config directory", dir.error());
#if defined(_WIN32)
  return *dir + "\\tallybrook\\config.json";
#else
  return *dir + "/tallybrook/config.json";
#endif
}

base::Result<Config> Load(const base::Env& env) {
  TRY(std::string path, Path(env));
  TRY(Config c, Config::read(path));
  c.system_ = SystemTokenStore();
  const std::string insecure = base::ToLower(env.Get("TALLYBROOK_INSECURE_STORAGE"));
  if (insecure.empty() || insecure == "0" || insecure == "false") {
    c.store_ = c.system_;
  } else {
    c.KeepTokensInFile();
  }
  return c;
}

// ---- addresses and tokens ----

const std::string& DefaultServer() {
  static const std::string s = "https://api.tallybrook.io";
  return s;
}

const std::string& DefaultDashboard() {
  static const std::string s = "https://app.tallybrook.io";
  return s;
}

std::string Host(std::string_view server) {
  auto u = parseURL(server);
  if (!u || u->host.empty()) return std::string(server);
  return u->host;
}

namespace {

// Whether the host of a typed address (host, optional port and path, no scheme) is this
// computer: a local stack is reached over plain HTTP, any other host over HTTPS only, so a
// password never travels in clear to a host that merely looks local.
bool loopback(std::string_view typed) {
  std::string_view host = typed.substr(0, typed.find('/'));
  if (base::StartsWith(host, "[")) {
    host = host.substr(0, host.find(']') + 1);
  } else {
    host = host.substr(0, host.find(':'));
  }
  const std::string h = base::ToLower(host);
  if (h == "localhost" || h == "[::1]") return true;
  return base::StartsWith(h, "127.") && h.find_first_not_of("0123456789.") == std::string::npos;
}

}  // namespace

std::string NormalizeServer(std::string_view typed) {
  std::string_view s = base::Trim(typed);
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  if (s.empty()) return DefaultServer();
  if (s.find("://") != std::string_view::npos) return std::string(s);
  if (loopback(s)) return "http://" + std::string(s);
  return "https://" + std::string(s);
}

std::string DashboardURL(std::string_view server) {
  auto u = parseURL(server);
  if (!u || u->host.empty()) return DefaultDashboard();
  if (base::StartsWith(u->host, "api.")) {
    return u->scheme + "://app." + u->host.substr(4);
  }
  std::string_view s = server;
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return std::string(s) + "/app";
}

base::Time TokenExpiry(std::string_view token) {
  if (std::count(token.begin(), token.end(), '.') != 2) return {};
  const auto first = token.find('.');
  const auto second = token.find('.', first + 1);
  auto payload = rawURLBase64(token.substr(first + 1, second - first - 1));
  if (!payload) return {};
  auto doc = base::json::Parse(*payload);
  if (!doc) return {};
  const auto root = doc->Root();
  if (!root.IsObject()) return {};
  const auto exp = root["exp"];
  if (!exp.Exists() || exp.IsNull()) return {};
  auto secs = exp.AsInt64();
  if (!secs || *secs == 0) return {};
  // An expiry in milliseconds, or past year 9999, still has to be written to the file.
  return base::Time::LocalFromUnix(std::clamp(*secs, base::Time::kMinUnix, base::Time::kMaxUnix));
}

}  // namespace tallybrook::config
