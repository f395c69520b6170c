/*
 * Sends one request per row of an input file, either issuing licenses or applying a license
 * action, and reports row by row in file order. Each run reads and parses the file, fetches what
 * it needs from the service, and checks every row into a job before anything is sent. RunInOrder
 * then sends the jobs on kBulkWidth threads while the calling thread reports each finished job.
 * During reporting a Progress bar advances and Interruption watches for Ctrl+C. Failed and unsent
 * rows build the final error text, and with --json each success is printed as one JSON line.
 */
#include "commands/bulk.h"

#include <fmt/format.h>

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <optional>
#include <ostream>
#include <thread>
#include <unordered_map>

#include "api/client.h"
#include "base/json.h"
#include "base/json_writer.h"
#include "base/quote.h"
#include "commands/input.h"
#include "commands/output.h"
#include "commands/prompt.h"
#include "commands/rows.h"
#include "commands/session.h"
#include "core/cells.h"
#include "core/email.h"
#include "core/license_actions.h"
#include "core/match.h"
#include "core/names.h"
#include "core/resolve.h"
#include "term/text.h"
#include "ui/palette.h"
#include "ui/text.h"

namespace tallybrook::commands {

// work runs for different indices at the same time, so work(i) should touch only item i. report
// runs on the calling thread alone, so the state it updates needs no lock.
void RunInOrder(size_t count, size_t width, const std::function<void(size_t)>& work,
                const std::function<void(size_t)>& report) {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<bool> done(count, false);
  // Each worker takes the next unclaimed index, so every index is handed out exactly once however
  // the threads interleave.
  std::atomic<size_t> next{0};
  auto worker = [&] {
    for (size_t i = next++; i < count; i = next++) {
      work(i);
      {
        std::lock_guard lock(mu);
        // done is a vector<bool>, whose elements share bytes, so every write and read of it holds
        // mu.
        done[i] = true;
      }
      // Only the calling thread waits, so one wake-up is enough. The flag is set under mu, so the
      // wait's predicate still sees it if the notify came early.
      cv.notify_one();
    }
  };
  std::vector<std::thread> threads;
  // A width of 0 counts as 1, and no more threads start than there are items: count 2 with width 4
  // starts 2 threads, and count 0 starts none, so both loops do nothing.
  const size_t n = std::min(width == 0 ? 1 : width, count);
  threads.reserve(n);
  for (size_t t = 0; t < n; ++t) threads.emplace_back(worker);
  for (size_t i = 0; i < count; ++i) {
    {
      std::unique_lock lock(mu);
      // The wait is for item i even when later items are done: if item 2 finishes before item 0,
      // report(0) comes first and report(2) waits behind report(1).
      cv.wait(lock, [&] { return done[i]; });
    }
    report(i);
  }
  // Every item has been reported by now, so every worker has left its loop.
  for (auto& t : threads) t.join();
}

namespace {

// A bar on standard error while rows are sent, in a terminal only; lines printed meanwhile go
// above it.
class Progress {
 public:
  // shown_ is fixed at construction, so when standard error is not a terminal the bar is never
  // drawn.
  Progress(Context& ctx, size_t total) : ctx_(ctx), total_(total), shown_(ctx.io.errTerminal) {}
  ~Progress() { clear(); }

  // Erases the bar, prints the line, then redraws the bar, so output scrolls above a bar kept on
  // the last line.
  void Line(std::ostream& to, const std::string& line) {
    clear();
    to << line << '\n';
    to.flush();
    draw();
  }
  void Step() {
    ++done_;
    draw();
  }

 private:
  // \r returns to the line start and ESC[K erases to its end; drawn_ keeps a second clear from
  // writing again.
  void clear() {
    if (!shown_ || !drawn_) return;
    *ctx_.io.err << "\r\x1b[K";
    ctx_.io.err->flush();
    drawn_ = false;
  }
  void draw() {
    // No bar is drawn once all rows are done, so after the last Step the old bar stays until the
    // next clear, such as the one in the destructor.
    if (!shown_ || total_ == 0 || done_ >= total_) return;
    constexpr size_t kWidth = 24;
    // With 3 of 8 done, 3*24/8 = 9 cells get # and 15 get -, followed by " 3/8".
    const size_t filled = done_ * kWidth / total_;
    *ctx_.io.err << "\r" << ui::Accent.Render(std::string(filled, '#'))
                 << ui::Faint.Render(std::string(kWidth - filled, '-'))
                 << fmt::format(" {}/{}", done_, total_);
    ctx_.io.err->flush();
    drawn_ = true;
  }

  Context& ctx_;
  size_t total_;
  size_t done_ = 0;
  bool shown_;
  bool drawn_ = false;
};

// Ctrl+C while rows are sent: the rows not yet sent stay unsent, those on their way are waited
// for and reported, so the report says all the service has done. A second one ends the
// program at once.
class Interruption {
 public:
  // raised_ is static and shared by every instance; it is reset here so that a Ctrl+C from an
  // earlier run does not carry over.
  Interruption() {
    raised_ = 0;
    struct sigaction sa {};
    sa.sa_handler = &onSignal;
    sigemptyset(&sa.sa_mask);
    // SA_RESETHAND restores the default action after the first signal, so a second Ctrl+C ends the
    // program.
    sa.sa_flags = SA_RESETHAND | SA_RESTART;  // a write cut short would fail the stream
    // If installing the handler fails, Raised stays false and the destructor restores nothing.
    installed_ = sigaction(SIGINT, &sa, &previous_) == 0;
  }
  ~Interruption() {
    if (installed_) sigaction(SIGINT, &previous_, nullptr);
  }
  Interruption(const Interruption&) = delete;
  Interruption& operator=(const Interruption&) = delete;
  // Worker threads read this; only the signal handler sets it.
  bool Raised() const { return raised_ != 0; }

 private:
  // Only sets the flag; the send step checks it before each row it starts.
  static void onSignal(int) { raised_ = 1; }
  static inline volatile std::sig_atomic_t raised_ = 0;
  struct sigaction previous_ {};
  bool installed_ = false;
};

std::string lineLabel(size_t line) { return ui::Muted.Render(fmt::format("line {}", line)); }

// The what part is left out when empty, and why passes through term::Sanitize.
std::string failureLine(size_t line, const std::string& what, const std::string& why) {
  return ui::Bad.Render("✗") + " " + lineLabel(line) + "  " +
         (what.empty() ? "" : ui::Clean(what) + "  ") + term::Sanitize(why);
}

// At most ten line numbers are shown; twelve failures show the first ten joined by commas,
// followed by ", …".
std::string failedLines(const std::vector<size_t>& lines) {
  std::string out;
  const size_t shown = std::min<size_t>(lines.size(), 10);
  for (size_t i = 0; i < shown; ++i) out += (i == 0 ? "" : ", ") + std::to_string(lines[i]);
  if (lines.size() > shown) out += ", …";
  return out;
}

// plural(1, "row", "rows") gives "1 row"; 0 and 2 take the many form.
std::string plural(size_t n, const char* one, const char* many) {
  return fmt::format("{} {}", n, n == 1 ? one : many);
}

// What is said after the summary of rows that were never sent.
std::string notSentText(const std::vector<size_t>& lines) {
  // Empty when nothing was left unsent, so the summary is unchanged.
  if (lines.empty()) return "";
  return fmt::format("; interrupted, so {} not sent (line {})",
                     plural(lines.size(), "row was", "rows were"), failedLines(lines));
}

// One compact JSON line per record, or what --jq makes of it.
base::Result<void> printRecordLine(Context& ctx,
                                   const std::function<void(base::json::Writer&)>& write) {
  base::json::Writer w(false, true);
  write(w);
  const std::string text = w.Take();
  // With --jq the line goes through printFiltered instead, and that call's result is returned.
  if (ctx.jq) return printFiltered(ctx, text);
  *ctx.io.out << text << '\n';
  // Flushed at once so each record appears as its row is reported.
  ctx.io.out->flush();
  return {};
}

struct IssueJob {
  IssueRow row;
  std::optional<api::Policy> policy;
  std::string problem;                               // resolved before sending: the row is not sent
  std::optional<base::Result<api::License>> result;  // none: not sent
};

}  // namespace

base::Result<void> runBulkIssue(Context& ctx, const BulkIssueOptions& opts) {
  // An empty file is rejected before signing in.
  TRY(std::string text, ReadInput(ctx, opts.file));
  TRY(auto rows, ReadIssueRows(text));
  if (rows.empty()) return base::Error("the file holds no rows to issue");
  ctx.progressFd = -1;  // the bar below shows how far it is
  TRY(auto s, signedIn(ctx));
  const api::Client& client = *s.client;
  // Products and policies are fetched once, and every row is resolved against these lists.
  TRY(auto products, client.Products());
  TRY(auto policies, client.Policies(""));
  // Maps product id to product name for the policy labels in the dry run.
  const core::NameTable productNames = [&products] {
    core::NameTable t;
    for (const auto& p : products) t[p.ID] = p.Name;
    return t;
  }();

  std::vector<IssueJob> jobs;
  jobs.reserve(rows.size());
  for (auto& row : rows) {
    IssueJob job;
    job.row = std::move(row);
    IssueRow& r = job.row;
    r.email = std::string(base::Trim(r.email));
    r.name = std::string(base::Trim(r.name));
    // Checks stop at the first problem, in this order: a parse problem, a missing email, a
    // malformed email, then policy resolution.
    if (!r.problem.empty()) {
      job.problem = "the row " + r.problem;
    } else if (r.email.empty()) {
      job.problem = "email is required";
    } else if (!core::LooksLikeEmail(r.email)) {
      job.problem = "email must be an address like jane@example.com";
    } else {
      // A row's own product or policy wins, and empty cells fall back to the options, so a row
      // with no product uses opts.product.
      auto policy =
          core::ResolvePolicy(products, policies, r.product.empty() ? opts.product : r.product,
                              r.policy.empty() ? opts.policy : r.policy);
      if (policy) {
        job.policy = std::move(*policy);
      } else {
        job.problem = policy.error().Text();
      }
    }
    jobs.push_back(std::move(job));
  }

  std::vector<size_t> failed;
  size_t issued = 0;
  std::ostream& out = *ctx.io.out;
  std::ostream& err = *ctx.io.err;
  base::Result<void> outputResult;
  auto policyLabel = [&productNames](const api::Policy& p) {
    return core::productPolicyCell(core::nameOf(productNames, p.ProductID), p.Name);
  };

  // The dry run sends nothing: problem rows go to standard error, the rest are listed, and any
  // problem fails the command.
  if (opts.dryRun) {
    for (const auto& job : jobs) {
      if (!job.problem.empty()) {
        failed.push_back(job.row.line);
        err << failureLine(job.row.line, job.row.email, job.problem) << '\n';
        continue;
      }
      if (ctx.flags.json) {
        auto printed = printRecordLine(ctx, [&](base::json::Writer& w) {
          w.StartObject()
              .Member("line", static_cast<int64_t>(job.row.line))
              .Member("customerEmail", job.row.email)
              .Member("customerName", job.row.name)
              .Member("productId", job.policy->ProductID)
              .Member("policyId", job.policy->ID)
              .EndObject();
        });
        // Only the first output error is kept; later rows still print.
        if (!printed && outputResult.ok()) outputResult = printed;
      } else {
        out << ui::Good.Render("✓") << " " << lineLabel(job.row.line) << "  "
            << ui::Clean(job.row.email) << "  " << policyLabel(*job.policy) << '\n';
      }
    }
    out.flush();
    err.flush();
    TRYV(outputResult);
    if (!failed.empty()) {
      return base::Error(fmt::format("{} of {} failed the check (line {}); nothing was sent",
                                     plural(failed.size(), "row", "rows"), rows.size(),
                                     failedLines(failed)));
    }
    // In JSON mode the record lines are the whole output, so no closing sentence is printed.
    if (!ctx.flags.json) {
      say(ctx, {ui::Success(fmt::format("{} ready to issue; nothing was sent (--dry-run)",
                                        plural(rows.size(), "row is", "rows are")))});
    }
    return {};
  }

  std::vector<size_t> notSent;
  // Both live only for the sending. Their destructors restore the previous SIGINT handler and
  // clear the bar.
  Progress progress(ctx, jobs.size());
  const Interruption interruption;
  RunInOrder(
      jobs.size(), kBulkWidth,
      [&](size_t i) {
        IssueJob& job = jobs[i];
        // Rows with a problem are never sent. Once Ctrl+C is seen, rows not yet started are
        // skipped and keep an empty result.
        if (!job.problem.empty() || interruption.Raised()) return;
        // This runs on a worker thread and writes only this job's result.
        job.result = client.IssueLicense(job.policy->ID, job.row.email, job.row.name);
      },
      [&](size_t i) {
        IssueJob& job = jobs[i];
        progress.Step();
        // No problem and no result means Ctrl+C stopped the row before it was sent.
        if (job.problem.empty() && !job.result) {
          notSent.push_back(job.row.line);
          return;
        }
        std::string why = job.problem;
        // The reason is either the problem found before sending or the service's error.
        if (why.empty() && !*job.result) why = job.result->error().Text();
        if (!why.empty()) {
          failed.push_back(job.row.line);
          progress.Line(err, failureLine(job.row.line, job.row.email, why));
          return;
        }
        ++issued;
        const api::License& l = **job.result;
        if (ctx.flags.json) {
          auto printed = printRecordLine(ctx, [&l](base::json::Writer& w) { api::Encode(w, l); });
          if (!printed && outputResult.ok()) outputResult = printed;
          return;
        }
        progress.Line(out, ui::Good.Render("✓") + " " + lineLabel(job.row.line) + "  " +
                               core::keyCell(l.Key, opts.reveal) + "  " +
                               ui::Clean(l.CustomerEmail));
      });
  // An output error takes precedence over the summary of failures.
  TRYV(outputResult);
  if (!failed.empty() || !notSent.empty()) {
    std::string text =
        fmt::format("issued {} of {}", issued, plural(rows.size(), "license", "licenses"));
    if (!failed.empty()) {
      text += fmt::format("; {} failed (line {})", plural(failed.size(), "row", "rows"),
                          failedLines(failed));
    }
    return base::Error(text + notSentText(notSent));
  }
  if (!ctx.flags.json) {
    say(ctx, {ui::Success("Issued " + plural(issued, "license", "licenses"))});
  }
  return {};
}

namespace {

struct ActionJob {
  ReferenceRow row;
  const api::License* license = nullptr;
  std::string problem;                               // found before sending: the row is not sent
  size_t sameAs = 0;                                 // the line that already names this licence
  std::optional<base::Result<api::License>> result;  // none: not sent
};

}  // namespace

base::Result<void> runBulkAction(Context& ctx, const LicenseAction& action, const std::string& file,
                                 bool yes) {
  TRY(std::string text, ReadInput(ctx, file));
  const auto refs = ReadReferences(text);
  // Rejected before signing in.
  if (refs.empty()) return base::Error("the file names no licenses");
  ctx.progressFd = -1;
  TRY(auto s, signedIn(ctx));
  const api::Client& client = *s.client;
  // Every license is fetched once and indexed, and each reference is looked up in that index
  // rather than on the service.
  TRY(auto licenses, client.Licenses("", ""));

  std::vector<ActionJob> jobs;
  jobs.reserve(refs.size());
  const core::LicenseIndex index(licenses);
  std::unordered_map<const api::License*, size_t> seen;  // the line that first names each
  size_t toSend = 0;
  for (const auto& ref : refs) {
    ActionJob job;
    job.row = ref;
    // A reference that matches no license, or more than one, becomes the row's problem.
    auto found = index.Find(ref.reference);
    if (!found) {
      job.problem = found.error().Text();
    } else if (found->size() > 1) {
      job.problem = core::ErrAmbiguousLicense(ref.reference, found->size()).Text();
    } else {
      job.license = found->front();
      // On a repeat, emplace keeps the first line, which becomes sameAs; the code treats a sameAs
      // of 0 as a first mention.
      const auto [first, added] = seen.emplace(job.license, ref.line);
      if (!added) job.sameAs = first->second;
      if (job.sameAs == 0) {
        // Only first mentions are checked against the action's rule and counted, so a repeat is
        // neither sent nor failed.
        if (!core::Allows(action.rule, job.license->Status)) {
          job.problem = NotAllowed(action, *job.license).Text();
        } else {
          ++toSend;
        }
      }
    }
    jobs.push_back(std::move(job));
  }
  // No question is asked when every row failed its check or repeats an earlier one.
  if (toSend > 0) {
    TRYV(confirm(ctx, yes,
                 fmt::format("{} {}?", ui::titleCase(action.rule.name),
                             plural(toSend, "license", "licenses")),
                 action.manyQuestion));
  }

  std::vector<size_t> failed;
  size_t changed = 0;
  std::ostream& out = *ctx.io.out;
  std::ostream& err = *ctx.io.err;
  base::Result<void> outputResult;
  std::vector<size_t> notSent;
  Progress progress(ctx, jobs.size());
  const Interruption interruption;
  RunInOrder(
      jobs.size(), kBulkWidth,
      [&](size_t i) {
        ActionJob& job = jobs[i];
        // Repeats are skipped too, since the first mention carries the request.
        if (!job.problem.empty() || job.sameAs != 0 || interruption.Raised()) return;
        job.result = client.LicenseAction(job.license->ID, action.rule.name);
      },
      [&](size_t i) {
        ActionJob& job = jobs[i];
        progress.Step();
        // sameAs is tested because repeats also have no result, and they must not be counted as
        // unsent.
        if (job.problem.empty() && job.sameAs == 0 && !job.result) {
          notSent.push_back(job.row.line);
          return;
        }
        // A repeat gets a muted note and counts toward nothing in the summary.
        if (job.sameAs != 0) {
          progress.Line(
              err, ui::Muted.Render("›") + " " + lineLabel(job.row.line) + "  " +
                       ui::Muted.Render(fmt::format("the same license as line {}", job.sameAs)));
          return;
        }
        std::string why = job.problem;
        if (why.empty() && !*job.result) why = job.result->error().Text();
        if (!why.empty()) {
          failed.push_back(job.row.line);
          progress.Line(err, failureLine(job.row.line, job.row.reference, why));
          return;
        }
        ++changed;
        const api::License& l = **job.result;
        if (ctx.flags.json) {
          auto printed = printRecordLine(ctx, [&l](base::json::Writer& w) { api::Encode(w, l); });
          if (!printed && outputResult.ok()) outputResult = printed;
          return;
        }
        // Keys are masked here, since keyCell is given false.
        progress.Line(out, ui::Good.Render("✓") + " " + lineLabel(job.row.line) + "  " +
                               core::keyCell(l.Key, false) + " is now " + ui::Status(l.Status));
      });
  TRYV(outputResult);
  if (!failed.empty() || !notSent.empty()) {
    // The total is changed + failed + notSent, so repeats are left out. Five rows with one repeat,
    // 3 changed and 1 failed give "of 4 licenses".
    std::string text =
        fmt::format("{} {} of {}", action.pastTense, changed,
                    plural(changed + failed.size() + notSent.size(), "license", "licenses"));
    if (!failed.empty()) {
      text += fmt::format("; {} failed (line {})", plural(failed.size(), "row", "rows"),
                          failedLines(failed));
    }
    return base::Error(text + notSentText(notSent));
  }
  if (!ctx.flags.json) {
    say(ctx, {ui::Success(fmt::format("{} {}", ui::titleCase(action.pastTense),
                                      plural(changed, "license", "licenses")))});
  }
  return {};
}

}  // namespace tallybrook::commands
