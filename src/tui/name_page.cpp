/*
 * A placeholder page that only shows a name. It never captures keys, offers no hints, loads
 * nothing and ignores every message. newLicenses builds one named "licenses" with the shortcut
 * "l".
 */
#include "term/text.h"
#include "tui/page.h"
#include "ui/palette.h"

// The licences tab, until it is built: it shows its name and loads nothing.
namespace tallybrook::tui {

namespace {

class NamePage : public Page {
 public:
  NamePage(std::string name, std::string shortcut)
      : name_(std::move(name)), shortcut_(std::move(shortcut)) {}

  bool capturing() const override { return false; }
  std::vector<Hint> hints(const Session&) const override { return {}; }
  term::Cmd load(const Session&) override { return nullptr; }
  std::string name() const override { return name_; }
  std::string shortcut() const override { return shortcut_; }
  term::Cmd update(const Session&, const term::Msg&) override { return nullptr; }
  // The name, muted, centred both ways in the space it is given.
  std::string view(const Session&, int width, int height) override {
    return term::Place(width, height, term::Position::Center, term::Position::Center,
                       ui::Muted.Render(name_));
  }

 private:
  std::string name_;
  std::string shortcut_;
};

}  // namespace

PagePtr newLicenses() { return std::make_unique<NamePage>("licenses", "l"); }

}  // namespace tallybrook::tui
