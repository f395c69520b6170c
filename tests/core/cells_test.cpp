/*
 * Checks the text helpers that build table cells and labels: a key shown with its later groups
 * masked unless full display is asked for, customer and product-policy text, role labels that mark
 * an owner, and the two hint lines for an empty list. With the ASCII terminal profile set first,
 * each helper is also fed escape sequences and carriage returns, and none of these may survive in
 * its result.
 */
#include "core/cells.h"

#include <gtest/gtest.h>

#include <string>

#include "term/color.h"

namespace tallybrook::core {
namespace {

TEST(Cells, PlainTextsAndOutsideTextCleaned) {
  term::SetProfile(term::Profile::Ascii);
  EXPECT_EQ(keyCell("AB12-CD34-EF56", false), "AB12-XXXX-XXXX");
  EXPECT_EQ(keyCell("AB12-CD34-EF56", true), "AB12-CD34-EF56");
  EXPECT_EQ(customerCell("Jane Doe", "jane@x.test"), "Jane Doe <jane@x.test>");
  EXPECT_EQ(customerCell("", "jane@x.test"), "jane@x.test");
  EXPECT_EQ(productPolicyCell("Acme Editor", "Pro"), "Acme Editor › Pro");
  // Empty names are not dropped: the separator keeps a space on each side.
  EXPECT_EQ(productPolicyCell("", ""), " › ");
  EXPECT_EQ(productPolicyLabel("Acme Editor", "Pro"), "Acme Editor › Pro");
  EXPECT_EQ(roleLabel("Admin", true), "Admin (owner)");
  EXPECT_EQ(roleLabel("OWNER", true), "OWNER") << "an owner's role that says so already";
  EXPECT_EQ(roleLabel("Admin", false), "Admin");
  for (const std::string& cell :
       {customerCell("Evil\x1b]0;pwned\x07", "e\x1b[2J@x.test"),
        productPolicyCell("P\x1b[1A", "Q\r"), keyCell("K\x1b[2J-1", true),
        productPolicyLabel("P\x1b[1A", "Q\r"), roleLabel("R\x1b[2J", true)}) {
    EXPECT_EQ(cell.find('\x1b'), std::string::npos) << cell;
    EXPECT_EQ(cell.find('\r'), std::string::npos) << cell;
  }
  // Takes the empty message, a lead-in and a command; the message gets the › prefix, and the
  // lead-in and command join with one space on a second line.
  auto lines = nothingYet("No licenses found.", "Issue one:", "tallybrook licenses issue");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "› No licenses found.");
  EXPECT_EQ(lines[1], "Issue one: tallybrook licenses issue");
}

}  // namespace
}  // namespace tallybrook::core
