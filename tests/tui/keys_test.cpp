// The API keys tab driven with its loaded keys: the active count, the rows, the filter, the
// hints by permission, and revoking by "x" or "r".
#include "tui/keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/tui_session.h"
#include "term/text.h"
#include "tui/messages.h"
#include "tui/tui_fixture.h"
#include "ui/palette.h"
#include "ui/text.h"

namespace tallybrook::tui {
namespace {

using testing::FakeSession;
using testing::Find;
using testing::Key;
using testing::RunCmd;

const base::Time kNow = base::Time::FromUnix(1'800'000'000);

// Builds a key created five minutes before kNow, so the table shows "5m ago". Setting RevokedAt
// turns the row's status to REVOKED and leaves the key out of the active count.
api::APIKey key(std::string id, std::string name, std::string prefix, bool revoked = false) {
  api::APIKey k;
  k.ID = std::move(id);
  k.Name = std::move(name);
  k.Prefix = std::move(prefix);
  k.CreatedAt = kNow.Add(-std::chrono::minutes(5));
  if (revoked) k.RevokedAt = kNow;
  return k;
}

// Three keys with k2 revoked, so the summary reads 2 active. k1 and k2 share the tb_live prefix
// while k3 has tb_test, which the filter cases tell apart.
KeysLoaded demo() {
  KeysLoaded d;
  d.keys = {key("k1", "Acme Editor 2.x", "tb_live_ab12"), key("k2", "CI", "tb_live_cd34", true),
            key("k3", "Staging", "tb_test_ef56")};
  return d;
}

// Each test gets a fresh FakeSession and KeysPage. press routes a named key through update and
// returns whatever command it yields, and view strips ANSI so text compares plainly.
class KeysTab : public TuiTest {
 protected:
  FakeSession f;
  KeysPage tab;

  term::Cmd press(const std::string& name) { return tab.update(f.s, term::Msg(Key(name))); }
  std::string view(int width = 100, int height = 20) {
    return term::StripANSI(tab.view(f.s, width, height));
  }
  // A successful load is taken in without a command. demo() is built anew on each call, so a
  // caller can pass a changed copy.
  void loaded(KeysLoaded d = demo()) { EXPECT_EQ(tab.update(f.s, term::Msg(d)), nullptr); }
  // The one message a key's command yields.
  term::Msg answer(const std::string& name) {
    // If the count is not one, the expectation fails but an empty Msg is returned. The caller's
    // any_cast then gives null and its ASSERT stops the test instead of reading past the vector.
    auto msgs = RunCmd(press(name));
    EXPECT_EQ(msgs.size(), 1u) << name;
    return msgs.empty() ? term::Msg() : msgs[0];
  }
};

TEST_F(KeysTab, LoadAsksForTheKeys) {
  // The answer is registered under the short path, while the recorded target carries the /api/v1
  // prefix, as the last check below confirms.
  f.Answer("GET", "/api-keys", R"([{"id":"k1","name":"CI","prefix":"tb_live_ab"}])");
  auto msgs = RunCmd(tab.load(f.s));
  const auto* m = Find<KeysLoaded>(msgs);
  ASSERT_NE(m, nullptr);
  EXPECT_FALSE(m->err);
  ASSERT_EQ(m->keys.size(), 1u);
  EXPECT_EQ(f.server.Last().target, "/api/v1/api-keys");

  // A 500 still produces a KeysLoaded, now with err set.
  f.Answer("GET", "/api-keys", R"({"detail":"no"})", 500);
  msgs = RunCmd(tab.load(f.s));
  m = Find<KeysLoaded>(msgs);
  ASSERT_NE(m, nullptr);
  EXPECT_TRUE(m->err);
}

TEST_F(KeysTab, CountsActiveKeysAndMarksRevokedOnes) {
  EXPECT_EQ(view(), "\n Loading API keys…");
  loaded();
  auto lines = term::Lines(view());
  // Index 1 is the summary, index 3 the column headings, and indexes 4 and 5 the first two keys in
  // load order.
  ASSERT_GE(lines.size(), 7u);
  EXPECT_EQ(lines[1],
            " 2 active keys  your app sends one to validate licenses; it can't manage anything");
  EXPECT_NE(lines[3].find("NAME"), std::string::npos) << lines[3];
  EXPECT_NE(lines[3].find("STATUS"), std::string::npos);
  const auto& rows = tab.table().rows();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(term::StripANSI(rows[1].cells[1]), "tb_live_cd34…");
  EXPECT_EQ(rows[1].cells[2], ui::Status("REVOKED"));
  EXPECT_EQ(rows[0].cells[2], ui::Status("ACTIVE"));
  EXPECT_EQ(term::StripANSI(rows[0].cells[3]), "5m ago");
  // The search text is the lower-cased name and the prefix joined by a space, which the filter
  // matches against.
  EXPECT_EQ(rows[0].search, "acme editor 2.x tb_live_ab12");
  EXPECT_NE(lines[4].find("Acme Editor 2.x"), std::string::npos) << lines[4];
  EXPECT_NE(lines[5].find("● revoked"), std::string::npos) << lines[5];

  // The revoked badge is drawn in the bad colour.
  UseColour();
  // Loading again after colour is on rebuilds the cells, so the badge now holds the colour codes.
  loaded();
  EXPECT_EQ(tab.table().rows()[1].cells[2], ui::Bad.Render("● revoked"));

  // An empty KeysLoaded yields the create hint and a zero count instead of a table.
  KeysLoaded none;
  loaded(none);
  EXPECT_NE(view().find("No API keys yet. Press n to create one for your app."), std::string::npos);
  EXPECT_NE(view().find(" 0 active keys"), std::string::npos);
}

TEST_F(KeysTab, FilterSearchesPrefixAndName) {
  loaded();
  struct Case {
    const char* typed;
    std::vector<std::string> ids;
  };
  const Case cases[] = {
      {"tb_live", {"k1", "k2"}},
      {"STAG", {"k3"}},
      {"tb_test_ef", {"k3"}},
      {"ci", {"k2"}},
  };
  // Matching ignores case: "STAG" finds Staging and "ci" finds only CI. Each case relies on esc
  // clearing the typed text, since the next one types from the start.
  for (const auto& c : cases) {
    press("/");
    EXPECT_TRUE(tab.capturing());
    for (const auto& k : Typing(c.typed)) tab.update(f.s, term::Msg(k));
    std::vector<std::string> ids;
    for (int i : tab.table().visible()) ids.push_back(tab.table().rows()[i].id);
    EXPECT_EQ(ids, c.ids) << c.typed;
    press("esc");
    EXPECT_FALSE(tab.capturing());
  }
}

TEST_F(KeysTab, HintsFollowThePermission) {
  struct Case {
    std::vector<std::string> permissions;
    std::vector<std::string> hints;
  };
  const Case cases[] = {
      {{"api_keys.write"}, {"n new key", "x revoke", "/ filter"}},
      {{"licenses.write"}, {"/ filter"}},
  };
  for (const auto& c : cases) {
    // Hints are read from the session on each call, so regranting between cases changes them on
    // the same tab.
    f.Grant(c.permissions);
    std::vector<std::string> got;
    for (const auto& h : tab.hints(f.s)) got.push_back(h.key + " " + h.label);
    EXPECT_EQ(got, c.hints);
  }
}

TEST_F(KeysTab, RevokeByXOrR) {
  f.Grant({"api_keys.write"});
  loaded();
  // Both letters take the same path; "up" puts the cursor back on the active key for the second
  // letter.
  for (const char* k : {"x", "r"}) {
    // The first key is active: the question.
    auto q = answer(k);
    const auto* confirm = std::any_cast<ConfirmMsg>(&q);
    ASSERT_NE(confirm, nullptr) << k;
    EXPECT_EQ(confirm->title, "Revoke API key “Acme Editor 2.x”?");
    EXPECT_TRUE(confirm->danger);
    // The second is revoked already.
    press("down");
    auto t = answer(k);
    const auto* toast = std::any_cast<ToastMsg>(&t);
    ASSERT_NE(toast, nullptr) << k;
    EXPECT_EQ(toast->text, "That key is already revoked.");
    EXPECT_FALSE(toast->bad);
    press("up");
  }
  // Neither the question nor the already-revoked toast sends a request.
  EXPECT_EQ(f.Requests(), 0u);
}

TEST_F(KeysTab, RefusedOrNothingToRevoke) {
  // The Support role lacks api_keys.write, so both n and x give a bad toast naming the role.
  f.Grant({"licenses.write"}, "Support");
  loaded();
  for (const char* k : {"n", "x"}) {
    auto t = answer(k);
    const auto* toast = std::any_cast<ToastMsg>(&t);
    ASSERT_NE(toast, nullptr) << k;
    EXPECT_TRUE(toast->bad);
    EXPECT_EQ(toast->text, std::string("Your role (Support) can't ") +
                               (k[0] == 'n' ? "create API keys." : "revoke API keys."));
  }
  // The role still lacks the right, yet x on an empty list yields no command at all, so the
  // empty-list check comes before the permission check.
  loaded(KeysLoaded{});
  EXPECT_EQ(press("x"), nullptr) << "an empty list";
  EXPECT_EQ(f.Requests(), 0u);
}

TEST_F(KeysTab, NewKeyOpensTheForm) {
  loaded();
  auto m = answer("n");
  const auto* form = std::any_cast<FormMsg>(&m);
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->title, "New API key");
}

TEST_F(KeysTab, FailedReloadKeepsTheList) {
  loaded();
  KeysLoaded failedLoad;
  failedLoad.err = base::Error("the service is down");
  // The failed reload returns a bad toast carrying the error's text, while the previous rows and
  // count stay.
  auto msgs = RunCmd(tab.update(f.s, term::Msg(failedLoad)));
  const auto* t = Find<ToastMsg>(msgs);
  ASSERT_NE(t, nullptr);
  EXPECT_TRUE(t->bad);
  EXPECT_EQ(t->text, "the service is down");
  EXPECT_NE(view().find("2 active keys"), std::string::npos);
  EXPECT_EQ(tab.table().rows().size(), 3u);

  // The cursor stays on the same key across a reload that moves it.
  press("down");
  // After the swap k2 comes first in the new list; the cursor follows the id, not the index it was
  // on.
  KeysLoaded moved = demo();
  std::swap(moved.keys[0], moved.keys[1]);
  loaded(moved);
  EXPECT_EQ(tab.table().selected()->id, "k2");
}

}  // namespace
}  // namespace tallybrook::tui
