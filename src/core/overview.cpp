/*
 * Turns the service's statistics into the overview's text. num writes digits with grouping commas,
 * and counted picks the singular or plural noun. overviewNumbers assembles the four entries from
 * licensing and validation stats. componentsDown counts the components not reporting "UP", and
 * servicesSummary turns that count into one coloured line.
 */
#include "core/overview.h"

#include "ui/palette.h"

namespace tallybrook::core {
namespace {

// "1 policy", "0 policies", "12,345 policies".
std::string counted(int64_t n, const std::string& one, const std::string& many) {
  // Only exactly 1 takes the singular: 1 gives "1 policy", while 0 gives "0 policies" and 12345
  // gives "12,345 policies" through num.
  return n == 1 ? "1 " + one : num(n) + " " + many;
}

}  // namespace

std::string num(int64_t n) {
  // The sign is set aside so the commas are placed among the digits alone and put back in front at
  // the end.
  std::string digits = std::to_string(n < 0 ? -n : n);
  if (digits.size() >= 5) {
    // Inserting from the right keeps earlier positions valid. For 12345 the size is 5, a comma
    // goes in before index 2 giving "12,345", and i then drops to 2 and stops. 1234 has only 4
    // digits and is left as "1234".
    for (size_t i = digits.size(); i > 3; i -= 3) digits.insert(i - 3, ",");
  }
  return n < 0 ? "-" + digits : digits;
}

std::vector<OverviewNumber> overviewNumbers(const api::LicensingStats& l,
                                            const api::ValidationStats& v) {
  return {
      {"Products", num(l.Products), counted(l.Policies, "policy", "policies")},
      {"Active licenses", num(l.ActiveLicenses), "of " + num(l.Licenses) + " issued"},
      {"Active machines", num(v.ActiveMachines), "across all licenses"},
      {"Checks today", num(v.ValidationsToday),
       counted(v.ActivationsToday, "new machine", "new machines")},
  };
}

size_t componentsDown(const std::vector<api::ComponentStatus>& components) {
  size_t down = 0;
  // The comparison is exact, so any other text, including "up" in lower case, counts as down.
  for (const auto& c : components) down += c.Status != "UP";
  return down;
}

std::string servicesSummary(size_t down) {
  if (down == 0) return ui::Good.Render("all systems normal");
  return ui::Caution.Render(std::to_string(down) + " down: license checks keep working");
}

}  // namespace tallybrook::core
