// The finders in-process against the fake transport: the lists it answers are arranged per
// case, so keys, e-mails and statuses are exactly what each case needs.

#include "commands/find.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "api/client.h"
#include "base/env.h"
#include "core/names.h"
#include "support/fake_transport.h"
#include "term/color.h"
#include "term/form.h"
#include "term/text.h"

namespace tallybrook::commands {
namespace {

using testing::FakeAPI;
using testing::FakeTransport;

// Counts code points as the bytes whose top two bits are not 10 (not UTF-8 continuation bytes). A
// name of one code point, such as "/" or "é", is also sent as the typed text; named keys such as
// "down" or "ctrl+c" get empty text.
term::KeyMsg K(const std::string& name) {
  std::size_t codePoints = 0;
  for (unsigned char c : name) codePoints += (c & 0xc0) != 0x80;
  return term::KeyMsg{name, codePoints == 1 ? name : "", false};
}

// Presses the keys on whatever form is run and keeps what it showed first.
struct Script {
  // Keys pressed in order on each form this script runs.
  std::vector<std::string> keys;
  // How many forms were run; tests check 0 when no picker should have opened.
  int runs = 0;
  // The form's view after Init and before any key, with ANSI codes stripped; each later run
  // overwrites it.
  std::string firstView;

  // The returned runner captures this, so the Script must outlive every use of ctx.formRunner that
  // holds it.
  FormRunner runner() {
    return [this](term::Form& form) -> base::Result<void> {
      ++runs;
      form.Init();
      firstView = term::StripANSI(form.View());
      for (const auto& k : keys) {
        // Pressing stops once the form completes or aborts; any keys left are not sent.
        if (form.State() != term::FormState::Normal) break;
        form.Update(term::Msg(K(k)));
      }
      // Only a completed form succeeds; an aborted form, or keys that ran out first, give the
      // user-aborted error.
      if (form.State() == term::FormState::Completed) return {};
      return term::ErrUserAborted();
    };
  }
};

// One licence as the service would list it.
std::string lic(const std::string& id, const std::string& key, const std::string& status,
                const std::string& email, const std::string& productId = "prod-1") {
  // Doubled braces are literal braces in fmt, so this yields one JSON object with the arguments in
  // order.
  return fmt::format(
      R"({{"id":"{}","productId":"{}","policyId":"pol-1","key":"{}","status":"{}",)"
      R"("customerEmail":"{}","createdAt":"2025-01-01T00:00:00Z","updatedAt":"2025-01-01T00:00:00Z"}})",
      id, productId, key, status, email);
}

// Joins the items with commas inside brackets; an empty vector gives "[]".
std::string list(const std::vector<std::string>& items) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) out += (i ? "," : "") + items[i];
  return out + "]";
}

// Two products with a policy each of the same name ("Trial"), as an organization may have.
constexpr const char* kProducts = R"([{"id":"prod-ed","name":"Acme Editor","code":"AED"},)"
                                  R"({"id":"prod-sy","name":"Acme Sync","code":"ASY"}])";

std::string policy(const std::string& id, const std::string& productId, const std::string& name,
                   const std::string& terms) {
  // terms is spliced in as raw JSON fields, so each caller passes complete "key":value pairs.
  return fmt::format(R"({{"id":"{}","productId":"{}","name":"{}",{},)"
                     R"("createdAt":"2025-01-01T00:00:00Z"}})",
                     id, productId, name, terms);
}

// Built once on first call; two of the four policies are named "Trial", under prod-ed and prod-sy.
const std::vector<std::string>& allPolicies() {
  static const std::vector<std::string> all = {
      policy("pol-pro", "prod-ed", "Pro",
             R"("type":"PERPETUAL","maxMachines":3,"durationDays":null)"),
      policy("pol-ed-trial", "prod-ed", "Trial",
             R"("type":"TRIAL","maxMachines":1,"durationDays":14)"),
      policy("pol-team", "prod-sy", "Team",
             R"("type":"SUBSCRIPTION","maxMachines":10,"durationDays":30)"),
      policy("pol-sy-trial", "prod-sy", "Trial",
             R"("type":"TRIAL","maxMachines":1,"durationDays":14)"),
  };
  return all;
}

// Each test starts outside a terminal, with kProducts and every policy served, and with a
// /policies handler that honors the productId filter.
class FindTest : public ::testing::Test {
 protected:
  // Outside a terminal the finders cannot open a picker, so ambiguous or blank references become
  // errors unless a test turns the terminal on.
  void SetUp() override {
    term::SetProfile(term::Profile::Ascii);
    setTerminal(false);
    products(kProducts);
    // The policies of one product when the request names it, like the service.
    api->Handle("GET", "/policies", [](const api::Request& r) -> base::Result<api::Response> {
      // With ?productId=X only policies whose JSON contains "productId":"X" are kept; without the
      // filter wanted is empty, find("") returns 0 for every policy, and all four come back.
      const std::string filter = "?productId=";
      const auto q = r.path.find(filter);
      const std::string wanted = q == std::string::npos
                                     ? ""
                                     : R"("productId":")" + r.path.substr(q + filter.size()) + "\"";
      std::vector<std::string> items;
      for (const auto& p : allPolicies()) {
        if (p.find(wanted) != std::string::npos) {
          items.push_back(p);
        }
      }
      return api::Response{200, list(items)};
    });
  }

  // The finders are given a terminal on both input and output, or on neither.
  void setTerminal(bool on) {
    ctx.io.inTerminal = on;
    ctx.io.outTerminal = on;
  }
  // Replaces the GET /licenses answer with exactly these licences.
  void licenses(const std::vector<std::string>& items) {
    api->Handle("GET", "/licenses", 200, list(items));
  }
  void products(const std::string& body) { api->Handle("GET", "/products", 200, body); }

  // Declared before client so FakeClient(api) sees a built transport; env likewise precedes ctx,
  // which is built from it.
  FakeAPI api = std::make_shared<FakeTransport>();
  base::MapEnv env;
  Context ctx{env};
  api::Client client = testing::FakeClient(api);
};

// Licence references are tried as a trimmed, case-insensitive exact key, then a unique key prefix,
// then a customer e-mail with Unicode case folding; several or no matches are errors, and a blank
// reference fails before any request.
TEST_F(FindTest, LicenceGroupsDecideInOrder) {
  struct Case {
    std::string name;
    std::vector<std::string> items;
    std::string reference;
    std::string wantID;  // empty: wantError
    std::string wantError;
  };
  const std::vector<Case> cases = {
      {"exact key beats a longer key that starts with it",
       {lic("long", "ABCD-EFGH-JKLM", "ACTIVE", "a@x.test"),
        lic("exact", "ABCD-EFGH", "ACTIVE", "b@x.test")},
       "  abcd-efgh ",
       "exact"},
      {"a unique prefix, lower case against upper-case keys",
       {lic("one", "QW12-AAAA", "ACTIVE", "a@x.test"),
        lic("two", "ZX34-BBBB", "ACTIVE", "b@x.test")},
       "zx3",
       "two"},
      {"a key prefix beats an e-mail",
       {lic("mail", "QW12-AAAA", "ACTIVE", "zx@x.test"),
        lic("key", "ZX@X.TEST-1", "ACTIVE", "b@x.test")},
       "zx@x.test",
       "key"},
      {"e-mail in another case, Unicode too",
       {lic("one", "QW12-AAAA", "ACTIVE", "a@x.test"),
        lic("two", "ZX34-BBBB", "ACTIVE", "Élise@Exemple.test")},
       "éLISE@exemple.TEST",
       "two"},
      {"a unique match is returned whatever its status",
       {lic("gone", "QW12-AAAA", "REVOKED", "a@x.test")},
       "QW12-AAAA",
       "gone"},
      {"a prefix shared by three",
       {lic("1", "ABC1-X", "ACTIVE", "a@x.test"), lic("2", "ABC2-X", "ACTIVE", "b@x.test"),
        lic("3", "ABC3-X", "SUSPENDED", "c@x.test"), lic("4", "ZZZ1-X", "ACTIVE", "d@x.test")},
       "abc",
       "",
       "\"abc\" matches 3 licenses; use more of the key, or the license id"},
      {"two licences for one e-mail",
       {lic("1", "ABC1-X", "ACTIVE", "a@x.test"), lic("2", "ABC2-X", "ACTIVE", "A@x.test")},
       "a@x.test",
       "",
       "\"a@x.test\" matches 2 licenses; use more of the key, or the license id"},
      {"nothing fits",
       {lic("1", "ABC1-X", "ACTIVE", "a@x.test")},
       "nope",
       "",
       "no license matches \"nope\". List them with `tallybrook licenses`"},
      {"a blank reference in a script",
       {lic("1", "ABC1-X", "ACTIVE", "a@x.test")},
       "   ",
       "",
       "which license? Pass its key, key prefix, id or customer email"},
  };
  // Each case replaces the list and clears the requests, so the request check below sees this case
  // alone.
  for (const auto& c : cases) {
    licenses(c.items);
    api->ClearRequests();
    // Only ACTIVE is allowed, yet a unique match is returned whatever its status, and the count of
    // three includes a suspended licence.
    auto got = findLicense(ctx, client, c.reference, {"ACTIVE"});
    if (c.wantError.empty()) {
      ASSERT_TRUE(got.ok()) << c.name << ": " << got.error().Text();
      EXPECT_EQ(got->ID, c.wantID) << c.name;
    } else {
      ASSERT_FALSE(got.ok()) << c.name;
      EXPECT_EQ(got.error().Text(), c.wantError) << c.name;
    }
    // One list request, nothing else (no name table in a script); a script without a
    // reference is told what to pass before anything is sent.
    const bool blank = c.reference.find_first_not_of(' ') == std::string::npos;
    // A script makes one list request, or none for a blank reference; no product or policy names
    // are fetched.
    EXPECT_EQ(api->Lines(),
              blank ? std::vector<std::string>{} : std::vector<std::string>{"GET /licenses"})
        << c.name;
  }
}

// A UUID reference, trimmed of its space and tab, is fetched by id alone, and a REVOKED licence is
// returned even though only ACTIVE is allowed.
TEST_F(FindTest, LicenceIdIsFetchedAloneWithoutStatusCheck) {
  const std::string id = "78780b88-7316-4de2-b7d6-f6a80cada4b1";
  api->Handle("GET", "/licenses/" + id, 200, lic(id, "QW12-AAAA", "REVOKED", "a@x.test"));
  auto got = findLicense(ctx, client, " " + id + "\t", {"ACTIVE"});
  ASSERT_TRUE(got.ok()) << got.error().Text();
  EXPECT_EQ(got->ID, id);
  EXPECT_EQ(got->Status, "REVOKED");
  EXPECT_EQ(api->Lines(), std::vector<std::string>{"GET /licenses/" + id});

  // A UUID that names no licence is the service's not-found, never a key or e-mail search.
  api->ClearRequests();
  api->Handle(
      "GET", "/licenses/ABCDEF00-0000-0000-0000-000000000000", 404,
      R"({"title":"Not Found","detail":"No license with id \"ABCDEF00-0000-0000-0000-000000000000\"."})");
  // An upper-case UUID is still treated as an id, and the service's 404 detail becomes the error
  // text.
  got = findLicense(ctx, client, "ABCDEF00-0000-0000-0000-000000000000", {});
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().Text(), "No license with id \"ABCDEF00-0000-0000-0000-000000000000\".");
  EXPECT_EQ(api->Lines(),
            std::vector<std::string>{"GET /licenses/ABCDEF00-0000-0000-0000-000000000000"});
}

// In a terminal, several matches open one picker offering only those matches, suspended ones
// included when no statuses are given; "down" then "enter" picks the second row, id "2".
TEST_F(FindTest, SeveralMatchesInATerminalOpenThePickerWithThoseOnly) {
  setTerminal(true);
  products(R"([{"id":"prod-1","name":"Acme Editor","code":"AED"}])");
  licenses({lic("1", "ABC1-1111", "ACTIVE", "first@x.test"),
            lic("2", "ABC2-2222", "ACTIVE", "second@x.test"),
            lic("3", "ABC3-3333", "SUSPENDED", "third@x.test"),
            lic("4", "ZZZ4-4444", "ACTIVE", "other@x.test")});
  Script script{{"down", "enter"}};
  ctx.formRunner = script.runner();
  auto got = findLicense(ctx, client, "abc", {});
  ASSERT_TRUE(got.ok()) << got.error().Text();
  EXPECT_EQ(got->ID, "2");
  // One picker, run once.
  EXPECT_EQ(script.runs, 1);
  const std::string& view = script.firstView;
  EXPECT_NE(view.find("Which license?"), std::string::npos) << view;
  EXPECT_NE(view.find("Type / to filter"), std::string::npos) << view;
  // A row is the masked key, the e-mail left-aligned in 28 columns, the product name and a status
  // marker.
  EXPECT_NE(view.find(fmt::format("ABC1-XXXX  {:<28} Acme Editor  ● active", "first@x.test")),
            std::string::npos)
      << view;
  EXPECT_NE(view.find("third@x.test"), std::string::npos) << view;
  // ZZZ4 does not start with "abc", so it is not offered.
  EXPECT_EQ(view.find("other@x.test"), std::string::npos) << view;

  // Leaving the picker is the user-aborted error.
  Script quit{{"ctrl+c"}};
  // ctrl+c aborts the form; the finder passes the user-aborted error back.
  ctx.formRunner = quit.runner();
  got = findLicense(ctx, client, "abc", {});
  ASSERT_FALSE(got.ok());
  EXPECT_TRUE(term::IsUserAborted(got.error()));
}

// A blank reference in a terminal offers every licence in an allowed state, so the REVOKED one at
// the head of the list is left out; the status "active" is admitted despite its case.
TEST_F(FindTest, PickerOffersAllowedStatesCutsEmailsAndCapsItsHeight) {
  setTerminal(true);
  products(R"([{"id":"prod-1","name":"Acme Editor","code":"AED"}])");
  // 21 letters plus "@xy.com" make exactly 28 characters, the full e-mail column.
  const std::string e28 = "abcdefghijklmnopqrstu@xy.com";
  std::vector<std::string> items = {lic("r", "REV0-0000", "REVOKED", "revoked@x.test"),
                                    lic("a", "E280-0000", "active", e28),
                                    lic("b", "E290-0000", "SUSPENDED", "z" + e28)};
  // Adds n00 to n16, making 19 offered options: a, b and the 17 added.
  for (int i = 0; i < 17; ++i) {
    items.push_back(lic(fmt::format("n{}", i), fmt::format("N{:03}-0000", i), "ACTIVE",
                        fmt::format("n{:02}@x.test", i)));
  }
  licenses(items);
  Script script{{"enter"}};
  ctx.formRunner = script.runner();
  // Blank reference with two allowed states; "enter" picks the first option offered.
  auto got = findLicense(ctx, client, "", {"ACTIVE", "SUSPENDED"});
  ASSERT_TRUE(got.ok()) << got.error().Text();
  EXPECT_EQ(got->ID, "a");  // the first option offered
  const std::string& view = script.firstView;
  EXPECT_EQ(view.find("revoked@x.test"), std::string::npos) << view;
  EXPECT_NE(view.find("E280-XXXX  " + e28 + " Acme Editor  ● active"), std::string::npos) << view;
  // The 29-character e-mail is cut to 27 characters plus "…", so it too fills 28 columns.
  EXPECT_NE(view.find("E290-XXXX  z" + e28.substr(0, 26) + "… Acme Editor  ● suspended"),
            std::string::npos)
      << view;
  // 19 options in 14 lines: the title, the description and 12 rows.
  EXPECT_NE(view.find("n09@x.test"), std::string::npos) << view;
  // The 12 rows shown are a, b and n00 to n09; n10 falls below the cap.
  EXPECT_EQ(view.find("n10@x.test"), std::string::npos) << view;

  // Nothing in an allowed state.
  licenses({lic("r", "REV0-0000", "REVOKED", "revoked@x.test"),
            lic("s", "REV1-0000", "REVOKED", "revoked2@x.test")});
  Script none{{"enter"}};
  ctx.formRunner = none.runner();
  // "rev" matches both licences, but neither is in an allowed state, so the error is raised
  // without running a picker.
  got = findLicense(ctx, client, "rev", {"ACTIVE"});
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().Text(), "there are no licenses to choose from");
  EXPECT_EQ(none.runs, 0);
}

// Whether text is one line that starts with the prefix.
bool oneWarning(const std::string& text, const std::string& prefix) {
  // True when text starts with prefix and its first newline is its last character, that is,
  // exactly one line.
  return text.rfind(prefix, 0) == 0 && text.find('\n') == text.size() - 1;
}

// Without product names both pickers still open, their rows without names, and standard error
// says in one line what could not be loaded; with the names back, nothing is said.
TEST_F(FindTest, PickersSayWhenProductNamesFailAndStillOpen) {
  // Product names fail with a 500 while both pickers still open; standard error is captured to
  // count the warnings.
  setTerminal(true);
  std::ostringstream err;
  ctx.io.err = &err;
  api->Handle("GET", "/products", 500, R"({"title":"Error","detail":"boom"})");
  licenses({lic("1", "ABC1-1111", "ACTIVE", "first@x.test"),
            lic("2", "ABC2-2222", "ACTIVE", "second@x.test")});
  Script script{{"enter"}};
  ctx.formRunner = script.runner();
  auto got = findLicense(ctx, client, "", {});
  ASSERT_TRUE(got.ok()) << got.error().Text();
  // With no product names the name column is empty, leaving three spaces between the padded e-mail
  // and the status marker.
  EXPECT_NE(script.firstView.find(fmt::format("ABC1-XXXX  {:<28}   ● active", "first@x.test")),
            std::string::npos)
      << script.firstView;
  EXPECT_TRUE(oneWarning(err.str(), "! Could not load product names: ")) << err.str();

  err.str("");
  // Blank policy and product in a terminal open the policy picker, and the same script picks its
  // first row; firstView now shows this picker.
  auto policy = findPolicy(ctx, client, "", "");
  ASSERT_TRUE(policy.ok()) << policy.error().Text();
  EXPECT_NE(script.firstView.find(term::PadRight(" › Pro", 26) + " Perpetual"), std::string::npos)
      << script.firstView;
  // The policy picker warns once, just as the licence picker did.
  EXPECT_TRUE(oneWarning(err.str(), "! Could not load product names: ")) << err.str();

  // With products answering again, neither finder warns, and the policy row carries its product
  // name.
  products(kProducts);
  err.str("");
  ASSERT_TRUE(findLicense(ctx, client, "", {}).ok());
  ASSERT_TRUE(findPolicy(ctx, client, "", "").ok());
  EXPECT_EQ(err.str(), "");
  EXPECT_NE(script.firstView.find("Acme Editor › Pro"), std::string::npos) << script.firstView;
}

// Products are matched by exact id, or by name or code ignoring case with Unicode folding;
// surrounding spaces are not trimmed, and when several products match, the earlier one in the list
// wins.
TEST_F(FindTest, ProductsByIdNameOrCodeInListOrder) {
  products(
      R"([{"id":"p-1","name":"Alpha","code":"BETA"},{"id":"p-2","name":"Beta","code":"B2"},)"
      R"({"id":"P-3","name":"Gamma","code":"GAM"},{"id":"p-4","name":"Straße","code":"ÉTÉ"}])");
  struct Case {
    std::string reference, wantID, wantError;
  };
  const Case cases[] = {
      {"beta", "p-1"},  // the name of one and the code of an earlier one: the earlier
      {"b2", "p-2"},
      {"gAmMa", "P-3"},
      {"P-3", "P-3"},
      {"STRASSE", "p-4"},  // Unicode folding, also where one letter folds to two
      {"été", "p-4"},
      {"p-3", "", "no product matches \"p-3\". List them with `tallybrook products`"},
      {" Alpha", "", "no product matches \" Alpha\". List them with `tallybrook products`"},
      {"", "", "which product? Pass --product with its name or id"},
  };
  // Each case expects either an id or an exact error text.
  for (const auto& c : cases) {
    auto got = findProduct(ctx, client, c.reference);
    if (c.wantError.empty()) {
      ASSERT_TRUE(got.ok()) << c.reference << ": " << got.error().Text();
      EXPECT_EQ(got->ID, c.wantID) << c.reference;
    } else {
      ASSERT_FALSE(got.ok()) << c.reference;
      EXPECT_EQ(got.error().Text(), c.wantError);
    }
  }

  // With a blank reference in a terminal the product picker opens; two "down" presses and "enter"
  // pick the third product, P-3.
  setTerminal(true);
  Script script{{"down", "down", "enter"}};
  ctx.formRunner = script.runner();
  auto picked = findProduct(ctx, client, "");
  ASSERT_TRUE(picked.ok());
  EXPECT_EQ(picked->ID, "P-3");
  EXPECT_NE(script.firstView.find("Which product?"), std::string::npos);
  EXPECT_NE(script.firstView.find("Alpha  BETA"), std::string::npos) << script.firstView;
  EXPECT_NE(script.firstView.find("Gamma  GAM"), std::string::npos) << script.firstView;
}

// One product is returned without a picker, no products is an error whatever the reference, and a
// failed product request passes the service's error through unchanged.
TEST_F(FindTest, OneProductOrNoneNeedsNoPicker) {
  setTerminal(true);
  Script script{{"enter"}};
  ctx.formRunner = script.runner();
  products(R"([{"id":"p-1","name":"Alpha","code":"A"}])");
  auto got = findProduct(ctx, client, "");
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(got->ID, "p-1");
  // The only product was chosen without running a form.
  EXPECT_EQ(script.runs, 0);

  products("[]");
  for (const std::string ref : {"", "Alpha"}) {
    got = findProduct(ctx, client, ref);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().Text(),
              "you have no products yet. Create one with `tallybrook products create`");
  }
  api->Handle("GET", "/products", 500, R"({"title":"Error","detail":"Database down."})");
  got = findProduct(ctx, client, "Alpha");
  ASSERT_FALSE(got.ok());
  // The service's failure comes back unchanged.
  EXPECT_EQ(got.error().Text(), client.Products().error().Text());
  // The passed-through error still names the HTTP status.
  EXPECT_NE(got.error().Text().find("HTTP 500"), std::string::npos) << got.error().Text();
}

// Policy names match ignoring case; a name found under two products needs --product, which is
// matched like findProduct, and an id is found without one.
TEST_F(FindTest, PoliciesByNameNarrowedByProduct) {
  // There is a "Trial" policy under both Acme Editor and Acme Sync.
  auto got = findPolicy(ctx, client, "trial", "");
  ASSERT_FALSE(got.ok());
  // The message quotes the reference as typed, in lower case.
  EXPECT_EQ(got.error().Text(), "2 products have a policy named \"trial\"; add --product");

  got = findPolicy(ctx, client, "TRIAL", "acme sync");
  ASSERT_TRUE(got.ok()) << got.error().Text();
  auto sync = findProduct(ctx, client, "Acme Sync");
  ASSERT_TRUE(sync.ok());
  EXPECT_EQ(got->ProductID, sync->ID);
  EXPECT_EQ(got->Name, "Trial");
  // An id finds the policy without --product.
  EXPECT_EQ(findPolicy(ctx, client, got->ID, "").value().ID, got->ID);

  got = findPolicy(ctx, client, "Gold", "");
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().Text(), "no policy matches \"Gold\". List them with `tallybrook policies`");
  got = findPolicy(ctx, client, "", "");
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().Text(),
            "which policy? Pass --policy with its name or id (and --product if names repeat)");
  // An unknown product is reported even though a policy named "Pro" exists.
  got = findPolicy(ctx, client, "Pro", "Nope");
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().Text(),
            "no product matches \"Nope\". List them with `tallybrook products`");

  // The product filter is sent with the policy request; the names are fetched only for a picker.
  api->ClearRequests();
  // The product name is resolved first, then only that product's policies are requested; no
  // unfiltered list is fetched.
  ASSERT_TRUE(findPolicy(ctx, client, "Team", "Acme Sync").ok());
  EXPECT_EQ(api->Lines(),
            (std::vector<std::string>{"GET /products", "GET /policies?productId=prod-sy"}));
}

// With a product and no policy name, the picker offers that product's policies in list order, Team
// then Trial, so "down" and "enter" pick Trial.
TEST_F(FindTest, PolicyPickerAndNoPolicies) {
  setTerminal(true);
  Script script{{"down", "enter"}};
  ctx.formRunner = script.runner();
  auto got = findPolicy(ctx, client, "", "Acme Sync");
  ASSERT_TRUE(got.ok()) << got.error().Text();
  EXPECT_EQ(got->Name, "Trial");  // Team, then Trial
  const std::string& view = script.firstView;
  EXPECT_NE(view.find("Product and policy"), std::string::npos) << view;
  EXPECT_NE(view.find("The policy sets the license's terms"), std::string::npos) << view;
  // A policy row is "product › policy" padded to 26 columns, then the type, machines and days
  // joined by "·".
  EXPECT_NE(view.find(fmt::format("{} Subscription · 10 machines · 30 days",
                                  term::PadRight("Acme Sync › Team", 26))),
            std::string::npos)
      << view;

  // With no policies at all, a blank search and a named one under an existing product fail with
  // the same text.
  api->Handle("GET", "/policies", 200, "[]");
  for (const auto& [pol, prod] :
       std::vector<std::pair<std::string, std::string>>{{"", ""}, {"Pro", "Acme Editor"}}) {
    got = findPolicy(ctx, client, pol, prod);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().Text(),
              "there are no policies yet. A policy sets the terms (type, machines, duration): "
              "`tallybrook policies create`");
  }
}

// Name tables map ids to names, give "" for an unknown id, and come back empty instead of failing
// when their request fails.
TEST_F(FindTest, NameTablesMapIdsAndMissOnUnknownIds) {
  const core::NameTable products = core::productNames(client);
  auto list = client.Products();
  ASSERT_TRUE(list.ok());
  ASSERT_EQ(products.size(), list->size());
  for (const auto& p : *list) EXPECT_EQ(core::nameOf(products, p.ID), p.Name);
  EXPECT_EQ(core::nameOf(products, "missing"), "");
  const core::NameTable policies = core::policyNames(client);
  // Built without a product filter, so all four policies are named.
  EXPECT_EQ(policies.size(), allPolicies().size());
  EXPECT_EQ(core::nameOf(policies, "pol-team"), "Team");

  // Both name requests now fail; the tables are empty rather than an error.
  api->Handle("GET", "/products", 500, "");
  api->Handle("GET", "/policies", 503, "");
  EXPECT_TRUE(core::productNames(client).empty());
  EXPECT_TRUE(core::policyNames(client).empty());
}

}  // namespace
}  // namespace tallybrook::commands
