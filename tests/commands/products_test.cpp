// The product and policy commands in-process: the form checks, and the creation forms
// driven key by key against the fake transport.
#include "commands/products.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "api/client.h"
#include "base/json.h"
#include "base/quote.h"
#include "support/cli.h"
#include "support/fake_transport.h"
#include "term/form.h"
#include "term/text.h"

namespace tallybrook::commands {
namespace {

using testing::FakeAPI;
using testing::FakeTransport;
using testing::InProcess;

// Each row gives whether nonNegative and positive accept the text. Outer blanks and a leading plus
// are accepted, while decimals, exponents, inner spaces, doubled signs and a twenty-digit value
// are refused by both.
TEST(FormChecks, NonNegativeAndPositive) {
  struct Case {
    std::string text;
    bool nonNegative, positive;
  };
  const Case cases[] = {
      {"0", true, false},    {"1", true, true},
      {" 3", true, true},    {"\t12 ", true, true},
      {"+4", true, true},    {"-1", false, false},
      {"", false, false},    {"  ", false, false},
      {"abc", false, false}, {"3.5", false, false},
      {"1e3", false, false}, {"4 2", false, false},
      {"+-2", false, false}, {"99999999999999999999", false, false},
  };
  for (const auto& c : cases) {
    // Every refused row also pins the fixed message the validator shows under its field.
    auto n = nonNegative(c.text);
    EXPECT_EQ(n.ok(), c.nonNegative) << "nonNegative(\"" << c.text << "\")";
    if (!n.ok()) {
      EXPECT_EQ(n.error().Text(), "enter a whole number (0 for unlimited)");
    }
    // "0" is the one row that splits the two: nonNegative takes it as unlimited, while positive
    // refuses it because a duration must be at least one day.
    auto p = positive(c.text);
    EXPECT_EQ(p.ok(), c.positive) << "positive(\"" << c.text << "\")";
    if (!p.ok()) {
      EXPECT_EQ(p.error().Text(), "enter a number of days");
    }
  }
}

// A name of exactly one code point, such as "a" or "3", also becomes the typed text. A longer name
// such as "enter" or "ctrl+u" carries no text.
term::KeyMsg key(const std::string& name) {
  std::size_t codePoints = 0;
  // UTF-8 continuation bytes have 10 as their top two bits and are not counted. For example "é" is
  // two bytes but counts as 1, so it is still sent as typed text.
  for (unsigned char c : name) codePoints += (c & 0xc0) != 0x80;
  return term::KeyMsg{name, codePoints == 1 ? name : "", false};
}

// A form runner that plays keys ("enter", "down", "ctrl+u", or text typed character by
// character) and keeps what the form showed after each step.
struct Script {
  // Keys to play in order, each either a named key or text to type.
  std::vector<std::string> steps;
  // The first entry is the view right after Init, before any step, so views always holds one more
  // entry than the steps that ran.
  std::vector<std::string> views;  // escapes removed
  // Holds values from GroupIndex, 0 for the first page. Kept in step with views.
  std::vector<size_t> pages;       // page shown after each step

  // The closure captures this, so the Script must outlive the command run. Steps stop as soon as
  // the form leaves Normal state. A form that did not complete, including one whose steps simply
  // ran out, reports the user-aborted error as the terminal runner would.
  FormRunner runner() {
    return [this](term::Form& form) -> base::Result<void> {
      form.Init();
      views.push_back(term::StripANSI(form.View()));
      pages.push_back(form.GroupIndex());
      for (const auto& step : steps) {
        if (form.State() != term::FormState::Normal) break;
        // Only these five names are sent as single keys. Any other step is typed one character at
        // a time, so " 3" presses space and then 3.
        const bool named = step == "enter" || step == "down" || step == "up" || step == "ctrl+u" ||
                           step == "ctrl+c";
        if (named) {
          form.Update(term::Msg(key(step)));
        } else {
          for (char c : step) form.Update(term::Msg(key(std::string(1, c))));
        }
        views.push_back(term::StripANSI(form.View()));
        pages.push_back(form.GroupIndex());
      }
      if (form.State() == term::FormState::Completed) return {};
      return term::ErrUserAborted();
    };
  }
  // Searches every recorded view, the initial one included, so text shown at any point counts.
  bool showed(const std::string& text) const {
    for (const auto& v : views) {
      if (v.find(text) != std::string::npos) return true;
    }
    return false;
  }
};

// The record a creation answers: what was posted, with an id and, for a product, its code.
base::Result<api::Response> created(const api::Request& r, const std::string& id) {
  // A request with no body is treated as an empty object.
  std::string body = r.body.value_or("{}");
  // For a product, the code is the upper-cased name. Inserting at position 1 puts new fields right
  // after the opening brace. The code goes in first and the id then goes ahead of it, so
  // {"name":"Gizmo"} becomes {"id":"prod-new","createdAt":…,"code":"GIZMO","name":"Gizmo"}.
  if (r.path == "/products") {
    auto doc = base::json::Parse(body);
    // A body that does not parse gets a 400 with an empty body.
    if (!doc) return api::Response{400, ""};
    body.insert(1,
                R"("code":")" + base::ToUpper(doc->Root()["name"].AsString().value_or("")) + "\",");
  }
  body.insert(1, R"("id":")" + id + R"(","createdAt":"2025-01-01T00:00:00Z",)");
  return api::Response{201, body};
}

// Each SetUp builds a fresh transport, so tests that loop over cases call SetUp again to start
// with no recorded requests.
class CreateForms : public ::testing::Test {
 protected:
  // An organization with one product, so the policy form needs no product picker.
  void SetUp() override {
    api = std::make_shared<FakeTransport>();
    // The listing holds exactly this one product.
    api->Handle("GET", "/products", 200,
                R"([{"id":")" + productId + R"(","name":"Gadget","code":"GADGET"}])");
    // Both creation handlers echo the posted body back with the ids added, so the command's
    // success output can name what it created.
    api->Handle("POST", "/products", [](const api::Request& r) { return created(r, "prod-new"); });
    api->Handle("POST", "/policies", [](const api::Request& r) { return created(r, "pol-new"); });
  }

  // Runs the command in-process as if at a terminal, with the script answering the form.
  int run(Script& script, const std::vector<std::string>& args) {
    // Replaces any earlier process, so out and err hold only this run's output.
    p = std::make_unique<InProcess>(
        std::map<std::string, std::string>{{"TALLYBROOK_TOKEN", "tok"},
                                           {"TALLYBROOK_SERVER", "https://api.fake.test"}},
        true);
    // The form is answered by the script instead of by keys read from a terminal.
    p->ctx.formRunner = script.runner();
    p->ctx.clientFactory = testing::FakeClients(api);
    return p->Run(args);
  }

  // Bodies of the create requests received.
  std::vector<std::string> posted() const {
    std::vector<std::string> out;
    // Only the creation POSTs are kept. The product listing GET is ignored, and a POST without a
    // body is recorded as an empty string.
    for (const auto& r : api->Requests()) {
      if (r.method == "POST") out.push_back(r.body.value_or(""));
    }
    return out;
  }

  // The name is always the preset "Pro", and rest follows it. For example, rest "type":"TRIAL",…
  // gives {"productId":"prod-gadget","name":"Pro","type":"TRIAL",…}.
  std::string policyBody(const std::string& rest) const {
    return "{\"productId\":\"" + productId + "\",\"name\":\"Pro\"," + rest + "}";
  }

  // Shared by the fixture and the handlers. Reassigned by every SetUp.
  FakeAPI api;
  std::string productId = "prod-gadget";
  std::unique_ptr<InProcess> p;
};

TEST_F(CreateForms, PolicyFormAnswers) {
  struct Case {
    std::string name;
    std::vector<std::string> flags;
    std::vector<std::string> steps;
    std::string body;  // after the name
    bool durationPage;
  };
  // In each steps list the first enter accepts the preset name "Pro". The second confirms the
  // type, moved by each "down" from Subscription to Perpetual and then Trial. "ctrl+u" clears a
  // prefilled field before typing. A "0" for machines overrides --machines 5 and is posted as
  // null.
  const Case cases[] = {
      // Subscription is preselected whatever --type said; --days fills the duration.
      {"defaults",
       {"--type", "PERPETUAL", "--days", "90"},
       {"enter", "enter", "enter", "enter"},
       R"("type":"SUBSCRIPTION","maxMachines":2,"durationDays":90)",
       true},
      {"perpetual skips the duration page",
       {},
       {"enter", "down", "enter", "enter"},
       R"("type":"PERPETUAL","maxMachines":2,"durationDays":null)",
       false},
      {"trial with its days",
       {},
       {"enter", "down", "down", "enter", "enter", "ctrl+u", "30", "enter"},
       R"("type":"TRIAL","maxMachines":2,"durationDays":30)",
       true},
      {"machines with a leading blank",
       {},
       {"enter", "enter", "ctrl+u", " 3", "enter", "enter"},
       R"("type":"SUBSCRIPTION","maxMachines":3,"durationDays":365)",
       true},
      {"zero machines is unlimited",
       {"--machines", "5"},
       {"enter", "enter", "ctrl+u", "0", "enter", "enter"},
       R"("type":"SUBSCRIPTION","maxMachines":null,"durationDays":365)",
       true},
  };
  for (const auto& c : cases) {
    // Resets the transport so posted() sees only this case's request.
    SetUp();
    Script script{c.steps};
    std::vector<std::string> args{"policies", "create"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    // On failure the command's error output is printed with the case name.
    EXPECT_EQ(run(script, args), 0) << c.name << ": " << p->err.str();
    EXPECT_EQ(posted(), std::vector<std::string>{policyBody(c.body)}) << c.name;
    // Page index 1 is the duration page, which a perpetual policy never reaches.
    const bool sawPage2 =
        std::find(script.pages.begin(), script.pages.end(), 1u) != script.pages.end();
    EXPECT_EQ(sawPage2, c.durationPage) << c.name;
    // The duration label must appear in some view exactly when page 1 was shown.
    EXPECT_EQ(script.showed("Duration in days"), c.durationPage) << c.name;
  }
}

// ctrl+c on the first page cancels. The command exits 130, prints "Cancelled." and posts nothing.
// The very first view, before any key, must already show the heading, the help line, every field
// title, the preset name and each type's description.
TEST_F(CreateForms, PolicyFormFirstPage) {
  Script script{{"ctrl+c"}};
  EXPECT_EQ(run(script, {"policies", "create", "--days", "365"}), 130);
  EXPECT_EQ(p->err.str(), "Cancelled.\n");
  EXPECT_TRUE(posted().empty());
  const std::string& first = script.views.front();
  for (const std::string text :
       {"New policy for Gadget", "A policy sets the terms every license issued under it gets.",
        "Name", "Pro", "Type", "Subscription  expires after a number of days",
        "Perpetual     never expires", "Trial         short, time-limited", "Machines per license",
        "0 = unlimited"}) {
    EXPECT_NE(first.find(text), std::string::npos) << text << "\n" << first;
  }
}

// Each case leaves an invalid value in a field and then runs out of steps. The form is still
// Normal, so the runner reports the user-aborted error and the command exits 130. The last view
// must still show the field's error, and nothing is posted.
TEST_F(CreateForms, PolicyFormChecksItsFields) {
  struct Case {
    std::string name;
    std::vector<std::string> steps;  // stuck on the bad value, then fixed
    std::string error;
  };
  // In "zero days", three enters pass the name, the default Subscription type and the machine
  // count, which reaches the duration page.
  const Case cases[] = {
      {"empty name", {"ctrl+u", "enter"}, "Name is required"},
      {"machines not a number",
       {"enter", "enter", "ctrl+u", "two", "enter"},
       "enter a whole number (0 for unlimited)"},
      {"negative machines",
       {"enter", "enter", "ctrl+u", "-1", "enter"},
       "enter a whole number (0 for unlimited)"},
      {"zero days", {"enter", "enter", "enter", "ctrl+u", "0", "enter"}, "enter a number of days"},
  };
  for (const auto& c : cases) {
    SetUp();
    Script script{c.steps};
    EXPECT_EQ(run(script, {"policies", "create"}), 130) << c.name;  // the script ran out
    EXPECT_NE(script.views.back().find(c.error), std::string::npos) << c.name << "\n"
                                                                    << script.views.back();
    EXPECT_TRUE(posted().empty()) << c.name;
  }
}

TEST_F(CreateForms, ProductForm) {
  // The first enter, on an empty name, leaves the form on the name field with "Name is required".
  // "  Gizmo  " is then typed and posted trimmed. The last enter accepts the description prefilled
  // from the flag.
  Script script{{"enter", "  Gizmo  ", "enter", "enter"}};
  EXPECT_EQ(run(script, {"products", "create", "--description", "from a flag"}), 0) << p->err.str();
  EXPECT_TRUE(script.showed("Name is required"));
  EXPECT_TRUE(script.showed("Product name"));
  EXPECT_TRUE(script.showed("Acme Editor"));  // the placeholder
  EXPECT_TRUE(script.showed("Optional"));
  EXPECT_TRUE(script.showed("from a flag"));
  EXPECT_EQ(posted(),
            std::vector<std::string>{"{\"name\":\"Gizmo\",\"description\":\"from a flag\"}"});
  // GIZMO is the code the fake server derived from the name. The hint quotes the product name for
  // the next command.
  EXPECT_EQ(p->out.str(),
            "✓ Created product Gizmo (GIZMO)\n"
            "Next, set its terms: tallybrook policies create --product \"Gizmo\"\n");

  // A name given as argument asks nothing, even without a description.
  Script none;
  // Reuses the fixture's transport, so only the absence of a form is checked here.
  EXPECT_EQ(run(none, {"products", "create", "Widget"}), 0) << p->err.str();
  EXPECT_TRUE(none.views.empty());
}

// With both --name and --type given, no form runs. The lowercase "perpetual" is posted as
// PERPETUAL, with the default of 2 machines and no duration.
TEST_F(CreateForms, PolicyNameFlagAsksNothing) {
  Script script;
  EXPECT_EQ(run(script, {"policies", "create", "--name", "Pro", "--type", "perpetual"}), 0)
      << p->err.str();
  EXPECT_TRUE(script.views.empty());
  EXPECT_EQ(posted(), std::vector<std::string>{
                          policyBody(R"("type":"PERPETUAL","maxMachines":2,"durationDays":null)")});
}

}  // namespace
}  // namespace tallybrook::commands
