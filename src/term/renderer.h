#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace term {

// Turns successive views into the bytes that bring the terminal from one frame to the next.
// Pure: it writes nothing itself, so what it emits can be inspected.
//
// Views are split into lines on "\n"; each line is cut to the width (escape sequences kept),
// and a view taller than the terminal keeps its first lines (alternate screen) or its last
// lines (inline). Only lines that differ from the previous frame are rewritten.
class Renderer {
 public:
  enum class Mode { kAltScreen, kInline };

  Renderer(Mode mode, int width, int height);

  // Bytes that prepare the screen (alternate screen entered and cleared; cursor hidden). Again
  // after Stop, to take the terminal back: the next frame is then drawn in full.
  std::string Start();

  // Bytes that draw view over the previous frame; empty when nothing changed.
  std::string Frame(std::string_view view);

  // The next Frame redraws everything, at the new size.
  std::string Resize(int width, int height);

  // Bytes that hand the terminal back: the alternate screen left, or (inline) the cursor put
  // on the line below the last frame, which stays on screen; the cursor shown again.
  std::string Stop();

  int Width() const { return width_; }
  int Height() const { return height_; }
  // The last frame's lines as drawn (cut to the width).
  const std::vector<std::string>& Lines() const { return lines_; }

 private:
  // The lines to draw, and for each whether it fills the width.
  std::vector<std::string> layout(std::string_view view, std::vector<bool>& full);
  std::string frameAlt(const std::vector<std::string>& next, const std::vector<bool>& full);
  std::string frameInline(const std::vector<std::string>& next, const std::vector<bool>& full);

  Mode mode_;
  int width_;
  int height_;
  bool started_ = false;
  bool drawn_ = false;   // a frame is on screen
  bool repaint_ = true;  // redraw every line at the next frame
  int reflowUp_ = -1;    // rows up to the frame's top after a narrowing resize, if known
  int drawnWidth_ = 0;   // the width the frame on screen was drawn for
  std::vector<std::string> lines_;
  // Each line of the last view as given, and as cut to the width.
  struct Fitted {
    std::string raw;
    std::string text;
    bool full = false;
  };
  std::vector<Fitted> cache_;
};

}  // namespace term
