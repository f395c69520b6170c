#include "commands/complete.h"

#include <algorithm>
#include <chrono>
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
  if (name == "account" || name == "server") return true;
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

// Outside text may not reach the shell's command line unless it is plain printable text.
bool printable(std::string_view s) {
  if (s.empty()) return false;
  return std::none_of(s.begin(), s.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b < 0x20 || b == 0x7f;
  });
}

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
    out_.push_back({value, printable(description) ? description : ""});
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
  ctx.flags.account = p.account;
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

void addPolicies(Context& ctx, const Parsed& p, Collector& out, const std::string& flag) {
  auto client = quickClient(ctx, p);
  if (!client) return;
  auto policies = client->Policies("");
  if (!policies.ok()) return;
  for (const auto& policy : *policies) out.Add(flag + policy.Name);
}

// At most this many licences are offered: more are no menu to choose from, and typing a few
// more letters of the key narrows them.
constexpr size_t kMaxLicenses = 5000;

// Licences in the states the command accepts (all when states is empty), by the first group of
// their key: the part that is shown unmasked anyway, so the completion menu never shows a whole
// key. A first group that several licences share names none of them; the id is offered then,
// as it is when what was typed is the start of the id. The list is read as it arrives and only
// the licences that fit what was typed are kept; when more than kMaxLicenses fit (in any
// state), none is offered.
void addLicenses(Context& ctx, const Parsed& p, Collector& out,
                 const std::vector<std::string>& states) {
  auto client = quickClient(ctx, p);
  if (!client) return;
  struct Fit {
    std::string group;  // the first group of the key, when what was typed starts it
    std::string id;
    std::string email;
  };
  const std::string& typed = out.Prefix();
  std::map<std::string, int, std::less<>> groups;  // licences per first group that fits
  std::vector<Fit> fits;
  size_t fitting = 0;  // licences that fit, in any state
  bool tooMany = false;
  auto read = client->EachLicense("", "", [&](const api::License& l) {
    const std::string_view group = std::string_view(l.Key).substr(0, l.Key.find('-'));
    const bool byGroup = base::StartsWith(group, typed);
    if (!byGroup && !base::StartsWith(l.ID, typed)) return true;
    if (++fitting > kMaxLicenses) {
      tooMany = true;
      return false;
    }
    if (byGroup) ++groups[std::string(group)];
    if (!core::statusAllowed(l.Status, states)) return true;
    fits.push_back({byGroup ? std::string(group) : "", l.ID, l.CustomerEmail});
    return true;
  });
  if (!read.ok() || tooMany) return;
  for (const auto& f : fits) {
    const bool alone = !f.group.empty() && groups.find(f.group)->second == 1;
    out.Add(alone ? f.group : f.id, f.email);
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

void addAccounts(Context& ctx, Collector& out, const std::string& flag) {
  auto cfg = config::Load(ctx.env);
  if (!cfg.ok()) return;
  for (const auto& a : cfg->Accounts) out.Add(flag + a.Email, a.OrgName);
}

// The values of a flag; flag is the text in front of each ("--type=" or empty).
void addFlagValues(Context& ctx, const Parsed& p, const std::string& name, Collector& out,
                   const std::string& flag) {
  const std::string path = pathOf(*p.cmd);
  if (name == "account") return addAccounts(ctx, out, flag);
  if (name == "status" && (path == "licenses" || path == "licenses list")) {
    for (const char* s : {"active", "suspended", "revoked"}) out.Add(flag + s);
    return;
  }
  if (name == "type" && path == "policies create") {
    for (const char* s : {"subscription", "perpetual", "trial"}) out.Add(flag + s);
    return;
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
  if (path == "keys revoke") return addKeys(ctx, p, out);
}

void addFlags(const Command& cmd, Collector& out) {
  for (const auto& f : cmd.Flags()) out.Add("--" + f.name, f.help);
  out.Add("--json", "print JSON instead of text (for scripts)");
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
