#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "api/records.h"

// What the overview shows in the app and in the command: the four numbers with the line under
// each, and the one-line state of the service's components.
namespace tallybrook::core {

// The number in decimal; from 10000 up with a "," before every group of three digits.
std::string num(int64_t n);

// One of the overview's numbers: "Active licenses", "1,481", "of 2,012 issued".
struct OverviewNumber {
  std::string label;
  std::string value;
  std::string below;
};

// Products, active licenses, active machines and checks today, in that order.
std::vector<OverviewNumber> overviewNumbers(const api::LicensingStats& l,
                                            const api::ValidationStats& v);

// How many of the components are not up.
size_t componentsDown(const std::vector<api::ComponentStatus>& components);

// "all systems normal" in Good, or "2 down: license checks keep working" in Caution.
std::string servicesSummary(size_t down);

}  // namespace tallybrook::core
