#include "commands/complete.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <string_view>

#include "api/client.h"
#include "base/quote.h"
#include "commands/session.h"
#include "config/config.h"
#include "core/match.h"
#include "core/statuses.h"
#include "ui/text.h"

namespace tallybrook::commands {
namespace {

// Long enough for a nearby server, short enough not to hang a Tab press.
constexpr std::chrono::milliseconds kServerLimit(2000);

// What the words before the one being completed said.
struct Parsed {
  Command* cmd = nullptr;
  std::vector<std::string> args;  // positional arguments of cmd
  std::string pendingFlag;        // a flag whose value is the word being completed
  std::string account;            // --account, if given
  std::string server;             // --server, if given
  std::string product;            // --product, if given
};

const FlagInfo* localFlag(const Command& cmd, std::string_view name, char shorthand) {
  for (const auto& f : cmd.Flags()) {
    if ((!name.empty() && f.name == name) || (shorthand != 0 && f.shorthand == shorthand)) {
      return &f;
    }
  }
  return nullptr;
}

bool takesValue(const Command& cmd, const std::string& name) {
  if (name == "account" || name == "server" || name == "jq") return true;
  const FlagInfo* f = localFlag(cmd, name, 0);
  return f != nullptr && !f->type.empty();
}

Command* child(const Command& cmd, const std::string& word) {
  for (const auto& c : cmd.Children()) {
    if (c->Name() == word) return c.get();
    const auto& aliases = c->Definition().aliases;
    if (std::find(aliases.begin(), aliases.end(), word) != aliases.end()) return c.get();
  }
  return nullptr;
}

// The command's path below the root by canonical names: "licenses revoke".
std::string pathOf(const Command& cmd) {
  std::string path;
  for (const Command* c = &cmd; c->Parent() != nullptr; c = c->Parent()) {
    path = c->Name() + (path.empty() ? "" : " " + path);
  }
  return path;
}

Parsed parse(Command& root, const std::vector<std::string>& before) {
  Parsed p;
  p.cmd = &root;
  bool flagsOver = false;
  auto remember = [&p](const std::string& name, const std::string& value) {
    if (name == "account") p.account = value;
    if (name == "server") p.server = value;
    if (name == "product") p.product = value;
  };
  for (const auto& w : before) {
    if (!p.pendingFlag.empty()) {
      remember(p.pendingFlag, w);
      p.pendingFlag.clear();
      continue;
    }
    if (!flagsOver && w == "--") {
      flagsOver = true;
      continue;
    }
    if (!flagsOver && base::StartsWith(w, "--")) {
      const size_t eq = w.find('=');
      const std::string name = w.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
      if (eq != std::string::npos) {
        remember(name, w.substr(eq + 1));
      } else if (takesValue(*p.cmd, name)) {
        p.pendingFlag = name;
      }
      continue;
    }
    if (!flagsOver && w.size() == 2 && w[0] == '-') {
      const FlagInfo* f = localFlag(*p.cmd, "", w[1]);
      if (f != nullptr && !f->type.empty()) p.pendingFlag = f->name;
      continue;
    }
    if (p.args.empty()) {
      if (Command* next = child(*p.cmd, w)) {
        p.cmd = next;
        continue;
      }
    }
    p.args.push_back(w);
  }
  return p;
}

// Outside text may not reach the shell's command line unless it is plain printable text: no
// control character (C0, DEL, C1), no direction control that would reorder what is shown,
// valid UTF-8. A word that is not is not offered (it could not be typed as shown); a
// description is cleaned as other outside text is.
bool printable(std::string_view s) { return !s.empty() && ui::Clean(s) == s; }

// The text of a word as the shell will pass it once typed: quotes and backslashes removed.
std::string unquoted(std::string_view w) {
  std::string out;
  char quote = 0;
  for (size_t i = 0; i < w.size(); ++i) {
    const char c = w[i];
    if (quote != 0) {
      if (c == quote) {
        quote = 0;
      } else {
        out.push_back(c);
      }
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == '\\' && i + 1 < w.size()) {
      out.push_back(w[++i]);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

class Collector {
 public:
  explicit Collector(std::string prefix) : prefix_(std::move(prefix)) {}
  void Add(const std::string& value, const std::string& description = "") {
    if (!printable(value) || !base::StartsWith(value, prefix_)) return;
    if (!seen_.insert(value).second) return;
    out_.push_back({value, ui::Clean(description)});
  }
  std::vector<Candidate> Take() { return std::move(out_); }
  // What every value offered starts with: the word being completed.
  const std::string& Prefix() const { return prefix_; }

 private:
  std::string prefix_;
  std::set<std::string> seen_;
  std::vector<Candidate> out_;
};

// A session for asking the server, with the short limit; none when there is no usable one.
std::shared_ptr<api::Client> quickClient(Context& ctx, const Parsed& p) {
  ctx.flags.account = p.account.empty() ? ctx.env.Get("TALLYBROOK_ACCOUNT") : p.account;
  ctx.flags.server = p.server;
  auto s = signedIn(ctx);
  if (!s.ok()) return nullptr;
  s->client->Timeout = kServerLimit;
  return s->client;
}

void addProducts(Context& ctx, const Parsed& p, Collector& out, const std::string& flag) {
  auto client = quickClient(ctx, p);
  if (!client) return;
  auto products = client->Products();
  if (!products.ok()) return;
  for (const auto& product : *products) out.Add(flag + product.Name, product.Code);
}

// The policies of the product named earlier on the line (--product), else all of them.
void addPolicies(Context& ctx, const Parsed& p, Collector& out, const std::string& flag) {
  auto client = quickClient(ctx, p);
  if (!client) return;
  std::string productID;
  if (!p.product.empty()) {
    auto products = core::MatchProducts(*client, unquoted(p.product));
    if (!products.ok() || products->size() != 1) return;
    productID = products->front().ID;
  }
  auto policies = client->Policies(productID);
  if (!policies.ok()) return;
  for (const auto& policy : *policies) out.Add(flag + policy.Name);
}

// At most this many licences are offered: more are no menu to choose from, and typing a few
// more letters of the key narrows them.
constexpr size_t kMaxLicenses = 5000;

// For each key, its shortest beginning that no other key shares, never less than its first
// group (the part shown unmasked anyway) and never more than its first two; empty when that
// does not tell it from another key.
std::vector<std::string> uniquePrefixes(const std::vector<std::string>& keys) {
  std::vector<size_t> order(keys.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  auto folded = [&keys](size_t i) { return base::ToUpper(keys[i]); };
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return folded(a) < folded(b); });
  auto common = [&](size_t a, size_t b) {
    const std::string x = folded(a), y = folded(b);
    size_t n = 0;
    while (n < x.size() && n < y.size() && x[n] == y[n]) ++n;
    return n;
  };
  std::vector<std::string> out(keys.size());
  for (size_t k = 0; k < order.size(); ++k) {
    const std::string& key = keys[order[k]];
    size_t shared = 0;
    if (k > 0) shared = std::max(shared, common(order[k - 1], order[k]));
    if (k + 1 < order.size()) shared = std::max(shared, common(order[k], order[k + 1]));
    const size_t first = std::min(key.find('-'), key.size());
    const size_t second =
        first < key.size() ? std::min(key.find('-', first + 1), key.size()) : first;
    const size_t length = std::max(shared + 1, first);
    if (length > second) continue;
    out[order[k]] = key.substr(0, length);
  }
  return out;
}

// Licences in the states the command accepts (all when states is empty), by the first group of
// their key: the part that is shown unmasked anyway. Where several licences share a first
// group, each by the shortest beginning of its key that names it alone, up to its second
// group; past that, by its id, so the menu never shows most of a key. The id is offered too
// when what was typed is the start of the id. The list is read as it arrives and only the
// licences that fit what was typed are kept; when more than kMaxLicenses fit (in any state),
// none is offered.
void addLicenses(Context& ctx, const Parsed& p, Collector& out,
                 const std::vector<std::string>& states) {
  auto client = quickClient(ctx, p);
  if (!client) return;
  struct Fit {
    size_t key;  // its key's place in keys; npos when only the id fits what was typed
    std::string id;
    std::string email;
  };
  const std::string& typed = out.Prefix();
  const std::string typedFolded = base::ToUpper(typed);
  std::vector<std::string> keys;  // the keys that fit, of licences in any state
  std::vector<Fit> fits;
  size_t fitting = 0;  // licences that fit, in any state
  bool tooMany = false;
  auto read = client->EachLicense("", "", [&](const api::License& l) {
    // A key that does not start with what was typed shares no longer beginning with one
    // that does: the keys that fit are all a prefix has to be told apart from.
    const bool byKey = base::StartsWith(base::ToUpper(l.Key), typedFolded);
    if (!byKey && !base::StartsWith(l.ID, typed)) return true;
    if (++fitting > kMaxLicenses) {
      tooMany = true;
      return false;
    }
    size_t at = std::string::npos;
    if (byKey) {
      at = keys.size();
      keys.push_back(l.Key);
    }
    if (!core::statusAllowed(l.Status, states)) return true;
    fits.push_back({at, l.ID, l.CustomerEmail});
    return true;
  });
  if (!read.ok() || tooMany) return;
  const std::vector<std::string> prefixes = uniquePrefixes(keys);
  for (const auto& f : fits) {
    const bool named = f.key != std::string::npos && !prefixes[f.key].empty();
    out.Add(named ? prefixes[f.key] : f.id, f.email);
  }
}

// The active machines of the licence the first argument names, by host name (or id when the
// host name is empty or shared), with the fingerprint as the description.
void addMachines(Context& ctx, const Parsed& p, Collector& out) {
  auto client = quickClient(ctx, p);
  if (!client || p.args.empty()) return;
  auto found = core::MatchLicenses(*client, p.args[0]);
  if (!found.ok() || found->size() != 1) return;
  auto machines = client->Machines(found->front().ID);
  if (!machines.ok()) return;
  std::map<std::string, int> hosts;
  for (const auto& m : *machines) ++hosts[m.Hostname];
  for (const auto& m : *machines) {
    if (!m.Active) continue;
    out.Add(!m.Hostname.empty() && hosts[m.Hostname] == 1 ? m.Hostname : m.ID, m.Fingerprint);
  }
}

void addKeys(Context& ctx, const Parsed& p, Collector& out) {
  auto client = quickClient(ctx, p);
  if (!client) return;
  auto keys = client->APIKeys();
  if (!keys.ok()) return;
  for (const auto& k : *keys) {
    if (!k.RevokedAt) out.Add(k.Name, k.Prefix + "…");
  }
}

// Each saved account by its e-mail, or by its id where the same e-mail is saved for
// another server too (the e-mail alone would name both).
void addAccounts(Context& ctx, Collector& out, const std::string& flag) {
  auto cfg = config::Load(ctx.env);
  if (!cfg.ok()) return;
  for (const auto& a : cfg->Accounts) {
    const auto sameEmail =
        std::count_if(cfg->Accounts.begin(), cfg->Accounts.end(),
                      [&a](const config::Account& b) { return base::EqualFold(a.Email, b.Email); });
    const std::string what = a.OrgName + " · " + config::Host(a.Server);
    out.Add(flag + (sameEmail == 1 ? a.Email : a.ID()), what);
  }
}

// At most this many files are offered from one folder.
constexpr size_t kMaxFiles = 1000;

// The files and folders (with a "/" after) that start with what was typed after flag, in
// name order; hidden ones only when the name typed starts with a dot.
void addFiles(Collector& out, const std::string& flag) {
  const std::string typed = out.Prefix().substr(flag.size());
  const size_t slash = typed.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : typed.substr(0, slash + 1);
  const std::string start = typed.substr(folder.size());
  std::error_code ec;
  std::filesystem::directory_iterator it(folder.empty() ? "." : folder, ec), end;
  std::vector<std::string> names;
  for (; !ec && it != end && names.size() < kMaxFiles; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!base::StartsWith(name, start) || (name[0] == '.' && !base::StartsWith(start, "."))) {
      continue;
    }
    std::error_code dirError;
    names.push_back(name + (it->is_directory(dirError) ? "/" : ""));
  }
  std::sort(names.begin(), names.end());
  for (const auto& name : names) out.Add(flag + folder + name);
}

// The values of a flag; flag is the text in front of each ("--type=" or empty).
void addFlagValues(Context& ctx, const Parsed& p, const std::string& name, Collector& out,
                   const std::string& flag) {
  const std::string path = pathOf(*p.cmd);
  if (name == "account") return addAccounts(ctx, out, flag);
  if (name == "status" && (path == "licenses" || path == "licenses list")) {
    for (const auto& s : core::LicenseStatuses()) out.Add(flag + s);
    return;
  }
  if (name == "type" && path == "policies create") {
    for (const char* s : {"subscription", "perpetual", "trial"}) out.Add(flag + s);
    return;
  }
  if ((name == "from-file" && base::StartsWith(path, "licenses ")) ||
      (name == "input" && path == "api")) {
    return addFiles(out, flag);
  }
  if (name == "product") return addProducts(ctx, p, out, flag);
  if (name == "policy" && path == "licenses issue") return addPolicies(ctx, p, out, flag);
}

void addArgs(Context& ctx, Tree& tree, const Parsed& p, Collector& out) {
  const std::string path = pathOf(*p.cmd);
  if (path == "help") {
    if (Command* topic = tree.Lookup(p.args)) {
      for (const auto& c : topic->Children()) out.Add(c->Name(), c->Definition().shortHelp);
    }
    return;
  }
  if (p.cmd->Definition().maxArgs >= 0 &&
      static_cast<int>(p.args.size()) >= p.cmd->Definition().maxArgs) {
    return;
  }
  if (path == "licenses show") return addLicenses(ctx, p, out, {});
  if (path == "licenses revoke") return addLicenses(ctx, p, out, {"ACTIVE", "SUSPENDED"});
  if (path == "licenses suspend") return addLicenses(ctx, p, out, {"ACTIVE"});
  if (path == "licenses reinstate") return addLicenses(ctx, p, out, {"SUSPENDED"});
  if (path == "licenses machines" || (path == "licenses deactivate" && p.args.empty())) {
    return addLicenses(ctx, p, out, {});
  }
  if (path == "licenses deactivate") return addMachines(ctx, p, out);
  if (path == "keys revoke") return addKeys(ctx, p, out);
  if (path == "switch" || path == "logout") return addAccounts(ctx, out, "");
}

void addFlags(const Command& cmd, Collector& out) {
  for (const auto& f : cmd.Flags()) out.Add("--" + f.name, f.help);
  out.Add("--json", "print JSON instead of text (for scripts)");
  out.Add("--jq", "filter the JSON output with a jq expression");
  out.Add("--account", "run as one of your saved accounts (email or organization)");
  out.Add("--server", "API server for login and signup");
  out.Add("--help", "show help");
  if (cmd.Parent() == nullptr) out.Add("--version", "show the version");
}

}  // namespace

std::vector<Candidate> Complete(Tree& tree, Context& ctx, const std::vector<std::string>& words) {
  if (words.empty()) return {};
  const std::string cur = unquoted(words.back());
  const Parsed p = parse(tree.Root(), {words.begin(), words.end() - 1});
  if (!p.pendingFlag.empty()) {
    Collector out(cur);
    addFlagValues(ctx, p, p.pendingFlag, out, "");
    return out.Take();
  }
  if (base::StartsWith(cur, "--") && cur.find('=') != std::string::npos) {
    const std::string flag = cur.substr(0, cur.find('=') + 1);
    Collector out(cur);
    addFlagValues(ctx, p, flag.substr(2, flag.size() - 3), out, flag);
    return out.Take();
  }
  Collector out(cur);
  if (base::StartsWith(cur, "-")) {
    addFlags(*p.cmd, out);
    return out.Take();
  }
  if (p.args.empty() && !p.cmd->Children().empty()) {
    for (const auto& c : p.cmd->Children()) out.Add(c->Name(), c->Definition().shortHelp);
    return out.Take();
  }
  addArgs(ctx, tree, p, out);
  return out.Take();
}

int RunComplete(Tree& tree, Context& ctx, const std::vector<std::string>& words) {
  // A Tab press draws nothing: no spinner, no error line.
  ctx.progressFd = -1;
  std::string text;
  for (const auto& c : Complete(tree, ctx, words)) {
    text += c.value;
    if (!c.description.empty()) text += "\t" + c.description;
    text += '\n';
  }
  *ctx.io.out << text;
  ctx.io.out->flush();
  return 0;
}

}  // namespace tallybrook::commands
