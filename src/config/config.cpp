#include "config/config.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "base/json.h"
#include "base/quote.h"

namespace tallybrook::config {
namespace {

using base::Error;
using base::Result;

// System errors read like the rest of the program's messages: "open <path>: permission denied".
std::string errText(int err) {
  std::string text = std::strerror(err);
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z' &&
      !(text.size() > 1 && text[1] >= 'A' && text[1] <= 'Z')) {
    text[0] = static_cast<char>(text[0] - 'A' + 'a');
  }
  return text;
}

Error sysError(std::string_view op, std::string_view path, int err) {
  return Error(fmt::format("{} {}: {}", op, path, errText(err)));
}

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
      w.Member("token", a.Token);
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

std::string dirOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// mkdir -p with mode 0700 for what it creates; existing directories are left as they are.
Result<void> makeDirs(const std::string& dir) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return sysError("mkdir", dir, ENOTDIR);
  }
  const auto slash = dir.find_last_not_of('/');
  if (slash != std::string::npos) {
    const auto parentEnd = dir.rfind('/', slash);
    if (parentEnd != std::string::npos && parentEnd > 0) {
      TRYV(makeDirs(dir.substr(0, parentEnd)));
    }
  }
  if (::mkdir(dir.c_str(), 0700) != 0) {
    const int err = errno;
    // Another process may have made it in the meantime.
    if (err == EEXIST && ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
    return sysError("mkdir", dir, err);
  }
  return {};
}

Result<void> writeAll(int fd, std::string_view data, const std::string& name) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return sysError("write", name, errno);
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return {};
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
  const std::string q = base::ToLower(base::Trim(query));
  // The stored ID keeps the host's letter case; the query has none left.
  for (auto& a : Accounts) {
    if (base::ToLower(a.ID()) == q) return &a;
  }
  for (auto& a : Accounts) {
    if (base::ToLower(a.Email) == q) return &a;
  }
  for (auto& a : Accounts) {
    if (base::ToLower(a.OrgName) == q) return &a;
  }
  return nullptr;
}

void Config::Upsert(const Account& account) {
  std::string id = account.ID();
  accountsNull_ = false;
  auto it = std::find_if(Accounts.begin(), Accounts.end(),
                         [&](const Account& a) { return a.ID() == id; });
  if (it != Accounts.end()) {
    *it = account;
  } else {
    Accounts.push_back(account);
  }
  Current = std::move(id);
}

void Config::Remove(std::string_view id) {
  if (!Accounts.empty()) accountsNull_ = false;
  std::erase_if(Accounts, [&](const Account& a) { return a.ID() == id; });
  if (Current == id) {
    Current.clear();
    if (!Accounts.empty()) Current = Accounts.front().ID();
  }
}

void Config::Clear() {
  Accounts.clear();
  Current.clear();
  accountsNull_ = true;
}

base::Result<void> Config::Save() const {
  // A Config that was not loaded knows no file; writing into the working directory would surprise.
  if (path_.empty()) return Error("cannot save the configuration: no file path");
  TRYV(makeDirs(dirOf(path_)));
  const std::string data = encodeConfig(*this);

  // A unique name per writer, so concurrent saves never write into each other's file.
  std::string tmp = path_ + ".tmp-XXXXXX";
  const int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) return sysError("open", path_ + ".tmp", errno);
  auto fail = [&](Error e) -> base::Result<void> {
    ::close(fd);
    ::unlink(tmp.c_str());
    return e;
  };
  // mkstemp creates the file owner-only already; fix the exact mode against an odd umask.
  if (::fchmod(fd, 0600) != 0) return fail(sysError("chmod", tmp, errno));
  if (auto r = writeAll(fd, data, tmp); !r) return fail(r.error());
  if (::fsync(fd) != 0) return fail(sysError("sync", tmp, errno));
  if (::close(fd) != 0) {
    const int err = errno;
    ::unlink(tmp.c_str());
    return sysError("close", tmp, err);
  }
  if (::rename(tmp.c_str(), path_.c_str()) != 0) {
    const int err = errno;
    ::unlink(tmp.c_str());
    return Error(fmt::format("rename {} {}: {}", tmp, path_, errText(err)));
  }
  // Make the rename itself durable; a failure here leaves a correct file, so it is not reported.
  const int dfd = ::open(dirOf(path_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return {};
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
  Config c(path);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return c;
    return sysError("open", path, errno);
  }
  std::string data;
  char buf[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      return sysError("read", path, err);
    }
    if (n == 0) break;
    data.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  auto null = decodeConfig(data, c);
  if (!null) {
    return Error::Wrap(fmt::format("{} is not valid JSON (delete it to start over)", path),
                       null.error());
  }
  c.accountsNull_ = *null;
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

std::string NormalizeServer(std::string_view typed) {
  std::string_view s = base::Trim(typed);
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  if (s.empty()) return DefaultServer();
  if (s.find("://") != std::string_view::npos) return std::string(s);
  if (base::StartsWith(s, "localhost") || base::StartsWith(s, "127.")) {
    return "http://" + std::string(s);
  }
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
