/*
 * Tests the two lookups that turn user text into records: ResolvePolicy picks one policy from a
 * product reference and a policy reference, and FindLicensesIn returns every licence that one
 * reference names. Both return a result holding either the match or an error, and the failing
 * cases compare the error text word for word.
 */
#include "core/resolve.h"

#include <gtest/gtest.h>

namespace tallybrook::core {
namespace {

// Two products each have a policy of the same name, so a policy name alone can be ambiguous; the
// second product has two policies, so that product alone cannot pick one.
TEST(ResolvePolicy, ByIdOrNameWithinTheProductNamed) {
  const std::vector<api::Product> products = {{.ID = "p1", .Name = "Acme Editor", .Code = "AED"},
                                              {.ID = "p2", .Name = "Acme Sync", .Code = "ASY"}};
  const std::vector<api::Policy> policies = {{.ID = "q1", .ProductID = "p1", .Name = "Pro"},
                                             {.ID = "q2", .ProductID = "p2", .Name = "Pro"},
                                             {.ID = "q3", .ProductID = "p2", .Name = "Team"}};
  struct Case {
    std::string product, policy;
    std::string id;   // the policy found, or empty
    std::string err;  // else the failure
  };
  // A product is named by id, name or code and a policy by id or name, in any case; an empty
  // policy is accepted only when the product has exactly one. A policy that exists only under
  // another product is reported as not matching.
  const Case cases[] = {
      {"", "q1", "q1", ""},
      {"", "team", "q3", ""},
      {"asy", "PRO", "q2", ""},
      {"Acme Editor", "", "q1", ""},  // the product's only policy
      {"p2", "", "", "which policy? Give a policy column or --policy"},
      {"", "Pro", "", "2 products have a policy named \"Pro\"; give a product column or --product"},
      {"", "Gold", "", "no policy matches \"Gold\""},
      {"Nope", "Pro", "", "no product matches \"Nope\""},
      {"AED", "Team", "", "no policy matches \"Team\""},
  };
  for (const auto& c : cases) {
    auto got = ResolvePolicy(products, policies, c.product, c.policy);
    // An empty expected id marks a case that must fail with the given text.
    if (c.id.empty()) {
      ASSERT_FALSE(got.ok()) << c.product << "/" << c.policy;
      EXPECT_EQ(got.error().Text(), c.err);
    } else {
      ASSERT_TRUE(got.ok()) << got.error().Text();
      EXPECT_EQ(got->ID, c.id);
    }
  }
}

TEST(FindLicensesIn, IdThenKeyThenPrefixThenEmail) {
  const std::string id = "0b6e1a52-1c1d-4f59-9b1e-7f0e5a4c2d11";
  // The first key is a prefix of the second, one e-mail differs from the first only in case, and
  // one begins with a non-ASCII letter, so each rule has a rival match.
  const std::vector<api::License> list = {
      {.ID = id, .Key = "AB12-CD34", .CustomerEmail = "jane@x.test"},
      {.ID = "l2", .Key = "AB12-CD34-EE", .CustomerEmail = "ops@y.test"},
      {.ID = "l3", .Key = "ZZ99-0000", .CustomerEmail = "Jane@X.test"},
      {.ID = "l4", .Key = "AB12-AAAA", .CustomerEmail = "\u00c9lise@z.test"}};
  struct Case {
    std::string ref;
    std::vector<std::string> ids;
  };
  // An exact id or key returns one licence even where it is also a prefix; otherwise a key prefix
  // returns every licence it starts; e-mails are trimmed and compared without case.
  const Case cases[] = {
      {id, {id}},
      {"0B6E1A52-1C1D-4F59-9B1E-7F0E5A4C2D11", {id}},
      {"ab12-cd34", {id}},         // the exact key wins over the longer key it starts
      {"AB12", {id, "l2", "l4"}},  // in the list's order, not the keys'
      {" jane@x.TEST ", {id, "l3"}},
      {"\u00e9LISE@Z.TEST", {"l4"}},  // e-mails in any case, beyond ASCII too
      {"zz99", {"l3"}},
  };
  for (const auto& c : cases) {
    auto got = FindLicensesIn(list, c.ref);
    ASSERT_TRUE(got.ok()) << c.ref;
    std::vector<std::string> ids;
    for (const auto* l : *got) ids.push_back(l->ID);
    EXPECT_EQ(ids, c.ids) << c.ref;
  }
  // An empty reference, an unknown word and an id-shaped text that no licence has all fail with
  // the same opening phrase.
  for (const std::string ref : {"", "nothing", "1b6e1a52-1c1d-4f59-9b1e-7f0e5a4c2d11"}) {
    auto got = FindLicensesIn(list, ref);
    ASSERT_FALSE(got.ok()) << ref;
    EXPECT_EQ(got.error().Text().rfind("no license matches", 0), 0u);
  }
}

}  // namespace
}  // namespace tallybrook::core
