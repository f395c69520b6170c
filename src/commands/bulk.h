#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/error.h"
#include "commands/context.h"
#include "commands/license_action.h"

// Work on many licences from a file: one request per row, a few at a time, reported row by row
// in the file's order.
namespace tallybrook::commands {

struct BulkIssueOptions {
  std::string file;  // "-" for standard input
  std::string product;
  std::string policy;
  bool dryRun = false;
  bool reveal = false;
};

// licenses issue --from-file.
base::Result<void> runBulkIssue(Context& ctx, const BulkIssueOptions& opts);

// licenses revoke|suspend|reinstate --from-file: asks once for all (or needs yes), then
// changes each licence the file names.
base::Result<void> runBulkAction(Context& ctx, const LicenseAction& action, const std::string& file,
                                 bool yes);

// How many requests bulk work keeps in flight.
inline constexpr size_t kBulkWidth = 4;

// Runs work(i) for every i below count on up to width threads, and report(i) on the calling
// thread for each i in order, as soon as it and every one before it are done.
void RunInOrder(size_t count, size_t width, const std::function<void(size_t)>& work,
                const std::function<void(size_t)>& report);

}  // namespace tallybrook::commands
