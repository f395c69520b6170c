/*
 * Shared helpers for drawing fields. The theme and key map fall back to static defaults when none
 * was set, the header and error line wrap to the inner width, and frame applies the outer style.
 */
#include "term/field.h"

#include <algorithm>

#include "term/formtext.h"
#include "term/text.h"

namespace term {

using formtext::joinLines;
using formtext::wrapTo;

const Theme& Field::theme() const {
  static const Theme fallback = BaseTheme();
  return theme_ ? *theme_ : fallback;
}

const KeyMap& Field::keys() const {
  static const KeyMap fallback = DefaultKeyMap();
  return keys_ ? *keys_ : fallback;
}

int Field::innerWidth(const Style& frame) const {
  if (width_ <= 0) return 0;
  // Never below 1: a width of 3 inside a frame of 4 cells still gives 1.
  return std::max(1, width_ - frame.GetHorizontalFrameSize());
}

std::string Field::header(int inner) const {
  const FieldStyles& st = styles();
  std::string title;
  if (!title_.empty()) {
    title = st.title.Render(wrapTo(title_, inner));
    // With no title the error marker has nowhere to go and is left out.
    if (!err_.empty()) title += st.errorIndicator.Render();
  }
  std::string desc;
  if (!description_.empty()) desc = st.description.Render(wrapTo(description_, inner));
  return joinLines({title, desc});
}

std::string Field::errorLine(int inner) const {
  if (err_.empty()) return {};
  return styles().errorMessage.Render(wrapTo(err_, inner));
}

std::string Field::frame(const Style& base, const std::string& body) const {
  return base.Render(body);
}

}  // namespace term
