/*
 * Holds one shared licence list and its arrival time, handing it out only while the clock is
 * within kFresh after that time.
 */
#include "tui/held_licenses.h"

#include <utility>

namespace tallybrook::tui {

void HeldLicenses::Keep(List all, base::Time at) {
  all_ = std::move(all);
  at_ = at;
}

void HeldLicenses::Forget() { all_.reset(); }

HeldLicenses::List HeldLicenses::Fresh(base::Time now) const {
  if (!all_ || now < at_ || !(now < at_.Add(kFresh))) return nullptr;
  return all_;
}

}  // namespace tallybrook::tui
