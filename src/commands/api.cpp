/*
 * Provides the api command, which sends one request to any endpoint under the API root using the
 * signed-in account's session. ApiPath first refuses paths that could reach another host or leave
 * the root; readFields then splits -f and -F pairs, and runApi picks the method and puts the
 * fields into the query or into a JSON body. The answer is streamed through header and body
 * callbacks, either raw, indented through JsonView in a terminal, or held whole for --jq. A status
 * of 300 or above prints the body and then returns the request's error.
 */
#include "commands/api.h"

#include <fmt/format.h>

#include <functional>
#include <memory>
#include <optional>
#include <ostream>

#include "api/client.h"
#include "api/endpoints.h"
#include "base/json.h"
#include "base/json_writer.h"
#include "base/memory.h"
#include "base/quote.h"
#include "commands/input.h"
#include "commands/json_view.h"
#include "commands/output.h"
#include "commands/session.h"
#include "term/text.h"

namespace tallybrook::commands {
namespace {

// Filled in by the flags that apiCmd binds, and read once for each run.
struct ApiOptions {
  std::string method;
  std::vector<std::string> fields;       // -f key=value, texts
  std::vector<std::string> typedFields;  // -F key=value, numbers, true, false and null as such
  std::string input;                     // the raw body: a file, or "-" for standard input
  // Set by -i; the status line and headers are printed before the body.
  bool include = false;
};

base::Error notAPath(std::string_view path) {
  return base::Error(
      fmt::format("{} is not a path under the API root: give one such as /licenses or "
                  "licenses?status=ACTIVE (the request goes to your account's server only)",
                  base::QuoteInput(path)));
}

// Gives -1 for anything that is not a hexadecimal digit, which decoded treats as a broken escape.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A path segment with its %XX escapes decoded; none when an escape is broken.
std::optional<std::string> decoded(std::string_view segment) {
  std::string out;
  for (size_t i = 0; i < segment.size(); ++i) {
    if (segment[i] != '%') {
      out += segment[i];
      continue;
    }
    // An escape needs two characters after the '%': in "a%4" (size 3) the '%' is at 1, and 1 + 2
    // >= 3 rejects it.
    if (i + 2 >= segment.size()) return std::nullopt;
    const int hi = hexDigit(segment[i + 1]), lo = hexDigit(segment[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    // For example, "%2e" decodes to '.', so "%2e%2e" is caught as ".." by the caller.
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return out;
}

}  // namespace

base::Result<std::string> ApiPath(std::string_view path) {
  const std::string_view original = path;
  if (path.empty()) return notAPath(original);
  // A scheme ("https:", "file:") or a network path ("//host") would name another server.
  if (base::StartsWith(path, "//")) return notAPath(original);
  for (size_t i = 0; i < path.size(); ++i) {
    const char c = path[i];
    if (c == ':' && i > 0 && path.find_first_of("/?") > i) return notAPath(original);
    // Blanks, control bytes and DEL are refused, as are backslashes and '#', which starts a
    // fragment.
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f || c == '\\' || c == '#') {
      return notAPath(original);
    }
  }
  // Only the part before '?' is split into segments; the query is left unchecked beyond the scan
  // above.
  const size_t q = path.find('?');
  const std::string_view route = path.substr(0, q);
  size_t start = 0;
  // The loop uses <=, so the empty segments before a leading '/' and after a trailing one are
  // checked too: "/a/" gives "", "a" and "". Empty segments pass.
  while (start <= route.size()) {
    size_t end = route.find('/', start);
    if (end == std::string_view::npos) end = route.size();
    const auto segment = decoded(route.substr(start, end - start));
    if (!segment || *segment == "." || *segment == ".." ||
        segment->find_first_of("/\\") != std::string::npos) {
      return notAPath(original);
    }
    start = end + 1;
  }
  std::string out(path);
  // out is never empty here, because an empty path was refused at the top.
  if (out[0] != '/') out.insert(out.begin(), '/');
  return out;
}

namespace {

bool jsonScalar(const base::json::Value& v) { return v.IsNumber() || v.IsBool() || v.IsNull(); }

struct Field {
  std::string key;
  std::string value;
  bool typed;
};

base::Result<std::vector<Field>> readFields(const ApiOptions& opts) {
  std::vector<Field> out;
  auto add = [&out](const std::string& f, bool typed) -> base::Result<void> {
    // The key ends at the first '=', so "a=b=c" gives the key "a" and the value "b=c"; an empty
    // value is allowed, an empty key is not.
    const size_t eq = f.find('=');
    if (eq == std::string::npos || eq == 0) {
      return base::Error(
          fmt::format("{} needs key=value (got {})", typed ? "-F" : "-f", base::QuoteInput(f)));
    }
    out.push_back({f.substr(0, eq), f.substr(eq + 1), typed});
    return {};
  };
  // Text fields come first and typed fields after, whatever order they were given in.
  for (const auto& f : opts.fields) TRYV(add(f, false));
  for (const auto& f : opts.typedFields) TRYV(add(f, true));
  return out;
}

std::string queryOf(const std::vector<Field>& fields) {
  std::string q;
  for (const auto& f : fields) {
    if (!q.empty()) q += '&';
    // Both the key and the value are escaped, so '&' or '=' inside them cannot split the query.
    q += api::QueryEscape(f.key) + "=" + api::QueryEscape(f.value);
  }
  return q;
}

std::string bodyOf(const std::vector<Field>& fields) {
  base::json::Writer w(false);
  w.StartObject();
  for (const auto& f : fields) {
    w.Key(f.key);
    // A typed value is kept as JSON only when it parses to a number, boolean or null: -F n=3 gives
    // 3, while -F x=abc and -F t=[1] give the strings "abc" and "[1]". Text fields are always
    // strings.
    auto doc = f.typed ? base::json::Parse(f.value)
                       : base::Result<base::json::Document>(base::Error("a text field"));
    if (doc && jsonScalar(doc->Root())) {
      w.Copy(doc->Root());
    } else {
      w.String(f.value);
    }
  }
  w.EndObject();
  return w.Take();
}

bool validMethod(const std::string& m) {
  // Accepts 1 to 16 ASCII capital letters, which runApi checks after upper-casing the user's
  // method.
  if (m.empty() || m.size() > 16) return false;
  for (char c : m) {
    if (c < 'A' || c > 'Z') return false;
  }
  return true;
}

void writeBytes(std::ostream& out, std::string_view bytes) {
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

base::Result<void> runApi(Context& ctx, const ApiOptions& opts, const Args& args) {
  if (args.empty()) return base::Error("api needs a path under the API root, such as /licenses");
  TRY(std::string path, ApiPath(args[0]));
  TRY(auto fields, readFields(opts));
  std::optional<std::string> body;
  if (!opts.input.empty()) {
    TRY(body, ReadInput(ctx, opts.input));
  }
  std::string method = base::ToUpper(opts.method);
  // Without -X, the method is GET, or POST when there are fields or an --input body.
  if (method.empty()) method = fields.empty() && !body ? "GET" : "POST";
  if (!validMethod(method)) {
    return base::Error(fmt::format("{} is not an HTTP method", base::QuoteInput(opts.method)));
  }
  // Fields travel in the query of a GET, or beside a body given whole.
  if (!fields.empty()) {
    // The fields go into the query for GET and HEAD, and also when a whole body was given, since
    // that body cannot take them; otherwise they form the JSON body.
    if (method == "GET" || method == "HEAD" || body) {
      // '&' is used when the path already has a query: "licenses?status=ACTIVE" with -f a=1
      // becomes "licenses?status=ACTIVE&a=1".
      path += (path.find('?') == std::string::npos ? "?" : "&") + queryOf(fields);
    } else {
      body = bodyOf(fields);
    }
  }

  // The answer is written while it arrives, where a spinner would get in its way.
  ctx.progressFd = -1;
  TRY(auto s, signedIn(ctx));
  std::ostream& out = *ctx.io.out;
  const bool terminal = ctx.io.outTerminal;
  // Indented output is used only for a terminal, and not with --json or --jq.
  const bool pretty = terminal && !ctx.flags.json && !ctx.jq;
  JsonView view;
  base::LargeBuffer held;  // for --jq, which needs the whole document
  std::function<void(std::string_view)> onHeader;
  if (opts.include) {
    onHeader = [&](std::string_view line) {
      // In a terminal, header lines are sanitized before they are written; elsewhere they are
      // written as received.
      writeBytes(out, terminal ? term::Sanitize(line) : std::string(line));
      out << '\n';
    };
  }
  // The status line and headers are set off from the body by an empty line, as HTTP has it.
  bool headEnded = false;
  // Called before the first body piece and again after the exchange, so the blank line after the
  // headers is written once, even for an empty body.
  auto endHead = [&] {
    if (opts.include && !headEnded) out << '\n';
    headEnded = true;
  };
  auto onBody = [&](std::string_view piece) {
    endHead();
    if (ctx.jq) {
      held.Append(piece);
    } else if (pretty) {
      writeBytes(out, view.Feed(piece));
    } else {
      writeBytes(out, piece);
    }
    // The callback's result reports whether the output stream still accepts writes.
    return !out.fail();
  };
  TRY(api::Response answer, s.client->Exchange(method, path, body, onHeader, onBody));
  endHead();
  // For an error status the body is printed from answer.body, and then the request fails with an
  // error built from the status, the endpoint and that body.
  if (answer.status >= 300) {
    if (pretty) {
      writeBytes(out, view.Feed(answer.body));
      writeBytes(out, view.Finish());
    } else if (terminal) {
      // The sanitized body gets a final newline when it lacks one, so the error message starts on
      // a line of its own.
      writeBytes(out, term::Sanitize(answer.body, true));
      if (!answer.body.empty() && answer.body.back() != '\n') out << '\n';
    } else {
      writeBytes(out, answer.body);
    }
    out.flush();
    return api::Client::failure(answer.status, api::EndpointOf(method, path), answer.body);
  }
  if (ctx.jq) {
    // With --jq, an empty body prints nothing and succeeds.
    if (held.Size() == 0) return {};
    return printFiltered(ctx, held.View());
  }
  if (pretty) writeBytes(out, view.Finish());
  out.flush();
  // A write failure on the output surfaces only here, after the flush.
  if (out.fail()) return outputFailed();
  return {};
}

}  // namespace

void apiCmd(Command& parent, Context& ctx) {
  // The options are shared between the flag bindings and the action, so runApi sees what the flags
  // parsed.
  auto opts = std::make_shared<ApiOptions>();
  Command& cmd = parent.Add(
      {.use = "api path",
       .shortHelp = "Send a request to any endpoint of the Tallybrook API",
       .longHelp =
           "Sends a request with your account's session to your account's server and prints "
           "the answer's body as it arrives (indented and coloured only in a terminal). The "
           "path is relative to the API root, such as /licenses or licenses?status=ACTIVE; a "
           "full URL or a path that leaves the API root is refused, so the token never goes "
           "to another host.\n\n"
           "The method is GET, or POST when fields or --input are given. Fields from -f (text) "
           "and -F (numbers, true, false and null as such) form a JSON body, or the query of "
           "a GET. An answer of HTTP 300 or above prints its body, then the error, and exits "
           "with status 1.",
       .example = "  tallybrook api /licenses --jq '.[].customerEmail'\n"
                  "  tallybrook api 'licenses?status=SUSPENDED'\n"
                  "  tallybrook api /products -f name='Acme Draw' -f description=Vector\n"
                  "  tallybrook api /policies -f productId=ID -f name=Pro -f type=SUBSCRIPTION "
                  "-F maxMachines=3 -F durationDays=365\n"
                  "  tallybrook api -X POST /licenses/ID/suspend\n"
                  "  tallybrook api /licenses --input license.json\n"
                  "  tallybrook api -i /system/health",
       .group = "manage",
       .maxArgs = 1},
      [&ctx, opts](const Args& args) { return runApi(ctx, *opts, args); });
  cmd.TextFlag("-X,--method", opts->method, "HTTP method (default GET, or POST with fields)");
  cmd.ListFlag("-f,--raw-field", opts->fields, "add a text field key=value (repeatable)");
  // The -F values are parsed by bodyOf; only scalars keep their JSON type.
  cmd.ListFlag("-F,--field", opts->typedFields,
               "add a typed field key=value: numbers, true, false and null as JSON (repeatable)");
  cmd.TextFlag("--input", opts->input, "the request body from a file (- for standard input)");
  cmd.SwitchFlag("-i,--include", opts->include, "print the status line and headers too");
}

}  // namespace tallybrook::commands
