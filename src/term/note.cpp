/*
 * Builds a Note through chained setters that each return the same object via self(), so calls can
 * be strung together. Update turns keys into moving on or back, and View wraps the title and
 * description to the card's inner width and stacks them above the button.
 */
#include "term/note.h"

#include "term/formtext.h"

namespace term {

using formtext::joinLines;
using formtext::wrapTo;

std::shared_ptr<Note> NewNote() { return std::make_shared<Note>(); }

std::shared_ptr<Note> Note::Title(std::string title) {
  title_ = std::move(title);
  return self();
}

std::shared_ptr<Note> Note::Description(std::string description) {
  description_ = std::move(description);
  return self();
}

std::shared_ptr<Note> Note::Next(std::string label) {
  button_ = std::move(label);
  return self();
}

FieldAction Note::Update(const KeyMsg& key) {
  const NoteKeyMap& k = keys().note;
  if (nextOrSubmit(k.next, k.submit).Matches(key)) return FieldAction::Next;
  if (k.prev.Matches(key)) return FieldAction::Prev;
  return FieldAction::None;
}

std::vector<const Binding*> Note::Help() const {
  // Without a button the note is skipped, so it offers no keys to list.
  if (button_.empty()) return {};
  const NoteKeyMap& k = keys().note;
  return {&nextOrSubmit(k.next, k.submit), prevUnlessFirst(k.prev)};
}

std::string Note::View() {
  const FieldStyles& st = styles();
  int inner = innerWidth(st.card);
  std::string title = title_.empty() ? std::string() : st.noteTitle.Render(wrapTo(title_, inner));
  std::string desc =
      description_.empty() ? std::string() : st.description.Render(wrapTo(description_, inner));
  std::string button = button_.empty() ? std::string() : st.next.Render(button_);
  return frame(st.card, joinLines({title, desc, button}));
}

}  // namespace term
