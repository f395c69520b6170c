/*
 * Holds the process-wide colour profile and background answer in atomics, and turns a Color into
 * SGR parameter text. CurrentProfile detects on first read, and HasDarkBackground runs the
 * detector once under gDarkMu. Both keep whichever value was stored first, and SetProfile and
 * SetDarkBackground override them. ColorParams picks the light or dark RGB and basic index, then
 * formats it for the profile, using the redmean nearest-colour helpers when it must shrink a
 * colour.
 */
#include "term/color.h"

#include <unistd.h>

#include <atomic>
#include <charconv>
#include <cstdlib>
#include <mutex>

#include "term/background.h"
#include "term/capabilities.h"

namespace term {
namespace {

std::atomic<int> gProfile{-1};  // -1: not yet detected

// -1 unknown, 0 light, 1 dark.
std::atomic<int> gDark{-1};
std::atomic<bool> gDarkDetected{false};  // gDark came from the detector, not SetDarkBackground
std::mutex gDarkMu;
// Read and replaced only while gDarkMu is held in the code shown; when empty, the built-in
// detector is used.
std::function<bool()>& detector() {
  static std::function<bool()> d;
  return d;
}

constexpr Color::RGB kANSI16[16] = {
    {0x00, 0x00, 0x00, true}, {0x80, 0x00, 0x00, true}, {0x00, 0x80, 0x00, true},
    {0x80, 0x80, 0x00, true}, {0x00, 0x00, 0x80, true}, {0x80, 0x00, 0x80, true},
    {0x00, 0x80, 0x80, true}, {0xc0, 0xc0, 0xc0, true}, {0x80, 0x80, 0x80, true},
    {0xff, 0x00, 0x00, true}, {0x00, 0xff, 0x00, true}, {0xff, 0xff, 0x00, true},
    {0x00, 0x00, 0xff, true}, {0xff, 0x00, 0xff, true}, {0x00, 0xff, 0xff, true},
    {0xff, 0xff, 0xff, true},
};
// Channel levels of the 6x6x6 part of the 256-colour palette; index 16 + 36r + 6g + b picks a
// cell.
constexpr int kCube[6] = {0, 95, 135, 175, 215, 255};

// Weighted ("redmean") squared distance, closer to what the eye sees than plain RGB.
long distance(Color::RGB a, int r, int g, int b) {
  long rm = (a.r + r) / 2;
  long dr = a.r - r, dg = a.g - g, db = a.b - b;
  return ((512 + rm) * dr * dr >> 8) + 4 * dg * dg + ((767 - rm) * db * db >> 8);
}

// The strict < keeps the lower level on a tie: 115 is 20 from both 95 and 135 and maps to index 1.
int nearestCubeLevel(int v) {
  int best = 0;
  for (int k = 1; k < 6; k++) {
    if (std::abs(kCube[k] - v) < std::abs(kCube[best] - v)) best = k;
  }
  return best;
}

}  // namespace

void SetProfile(Profile p) { gProfile.store(static_cast<int>(p), std::memory_order_release); }

Profile CurrentProfile() {
  int p = gProfile.load(std::memory_order_acquire);
  if (p >= 0) return static_cast<Profile>(p);
  tallybrook::base::ProcessEnv env;
  int detected = static_cast<int>(DetectProfile(env, isatty(STDOUT_FILENO) == 1));
  int expected = -1;
  // Only a store over -1 succeeds, so a SetProfile or a racing detection that came first wins, and
  // every caller returns that stored value.
  gProfile.compare_exchange_strong(expected, detected, std::memory_order_acq_rel);
  return static_cast<Profile>(gProfile.load(std::memory_order_acquire));
}

Profile DetectProfile(const tallybrook::base::Env& env, bool outputIsTerminal) {
  if (!outputIsTerminal) return Profile::Ascii;
  std::string term = env.Get("TERM");
  if (term == "dumb") return Profile::Ascii;
  // NO_COLOR asks for no colour only: focus and the cursor still need bold and reverse.
  if (!env.Get("NO_COLOR").empty()) return Profile::NoColor;
  // COLORTERM is checked after NO_COLOR, so NO_COLOR wins over truecolor. It comes before the
  // empty-TERM test, so COLORTERM alone still gives TrueColor.
  std::string colorterm = env.Get("COLORTERM");
  if (colorterm == "truecolor" || colorterm == "24bit") return Profile::TrueColor;
  // Nothing says what the terminal draws: plain text, and no queries sent to it either.
  if (term.empty()) return Profile::Ascii;
  if (term.find("256color") != std::string::npos) return Profile::ANSI256;
  // The Linux console draws eight colours (bright ones as bold). Entries of other terminals
  // often say eight where the terminal draws sixteen, so only more colours are taken from them.
  if (term == "linux") return Profile::ANSI8;
  if (auto colors = TerminfoColors(env); colors && *colors >= 256) return Profile::ANSI256;
  return Profile::ANSI;
}

// Compares the nearest cube cell with the nearest of 24 grays (8, 18, ..., 238). For (128,128,128)
// the cube gives level 135 at distance 440, while gray index 12 is 128 exactly, so the result is
// 232 + 12 = 244.
int NearestANSI256(Color::RGB c) {
  int ri = nearestCubeLevel(c.r), gi = nearestCubeLevel(c.g), bi = nearestCubeLevel(c.b);
  long cubeDist = distance(c, kCube[ri], kCube[gi], kCube[bi]);
  int avg = (c.r + c.g + c.b) / 3;
  int grayIndex = avg > 238 ? 23 : (avg < 8 ? 0 : (avg - 8 + 5) / 10);
  if (grayIndex > 23) grayIndex = 23;
  int gray = 8 + 10 * grayIndex;
  long grayDist = distance(c, gray, gray, gray);
  if (grayDist < cubeDist) return 232 + grayIndex;
  return 16 + 36 * ri + 6 * gi + bi;
}

int NearestANSI16(Color::RGB c) {
  int best = 0;
  long bestDist = -1;
  for (int k = 0; k < 16; k++) {
    long d = distance(c, kANSI16[k].r, kANSI16[k].g, kANSI16[k].b);
    if (bestDist < 0 || d < bestDist) {
      best = k;
      bestDist = d;
    }
  }
  return best;
}

std::string ColorParams(const Color& c, bool background, Profile p) {
  if (p == Profile::Ascii || p == Profile::NoColor || c.empty()) return {};
  // The background is asked only when the choice depends on it. Otherwise dark is true, which
  // picks ansiDark (equal to ansiLight there) and the light RGB (equal to dark).
  const bool dark = c.adaptive() || c.ansiLight != c.ansiDark ? HasDarkBackground() : true;
  Color::RGB rgb = c.adaptive() ? (dark ? c.dark : c.light) : c.light;
  // An adaptive colour with one side unset draws nothing on that background.
  if (!rgb.set) return {};
  const int chosen = dark ? c.ansiDark : c.ansiLight;
  char buf[32];
  char* out = buf;
  auto num = [&](int v) { out = std::to_chars(out, buf + sizeof buf, v).ptr; };
  switch (p) {
    case Profile::TrueColor:
      num(background ? 48 : 38);
      for (int v : {2, int(rgb.r), int(rgb.g), int(rgb.b)}) {
        *out++ = ';';
        num(v);
      }
      break;
    case Profile::ANSI256:
      num(background ? 48 : 38);
      *out++ = ';';
      num(5);
      *out++ = ';';
      num(NearestANSI256(rgb));
      break;
    case Profile::ANSI: {
      // Index 11 as foreground gives 90 + 3 = 93, and as background 103.
      int k = chosen >= 0 ? chosen : NearestANSI16(rgb);
      num(k < 8 ? (background ? 40 : 30) + k : (background ? 100 : 90) + (k - 8));
      break;
    }
    case Profile::ANSI8: {
      int k = chosen >= 0 ? chosen : NearestANSI16(rgb);
      // Index 11 as foreground gives "1;33"; as background it drops to 43 without bold.
      if (k >= 8 && !background) {
        // Bright is bold here, as such terminals draw it.
        num(1);
        *out++ = ';';
      }
      num((background ? 40 : 30) + (k % 8));
      break;
    }
    case Profile::Ascii:
    case Profile::NoColor:
      break;
  }
  return std::string(buf, static_cast<size_t>(out - buf));
}

void SetDarkBackground(bool dark) {
  // Clearing the flag keeps RedetectBackground from replacing an explicit choice.
  gDarkDetected.store(false);
  gDark.store(dark ? 1 : 0, std::memory_order_release);
}

bool HasDarkBackground() {
  int d = gDark.load(std::memory_order_acquire);
  if (d >= 0) return d == 1;
  // Re-checked under the lock so that concurrent first callers run the detector once. The detector
  // runs with gDarkMu held, so it must not call HasDarkBackground, SetBackgroundDetector or
  // ResetBackground.
  std::lock_guard<std::mutex> lock(gDarkMu);
  d = gDark.load(std::memory_order_acquire);
  if (d >= 0) return d == 1;
  bool dark;
  if (detector()) {
    dark = detector()();
  } else {
    tallybrook::base::ProcessEnv env;
    dark = DetectDarkBackground(env, isatty(STDOUT_FILENO) == 1);
  }
  gDarkDetected.store(true);
  gDark.store(dark ? 1 : 0, std::memory_order_release);
  return dark;
}

void RedetectBackground() {
  if (!gDarkDetected.load()) return;
  ResetBackground();
  (void)HasDarkBackground();
}

void SetBackgroundDetector(std::function<bool()> d) {
  std::lock_guard<std::mutex> lock(gDarkMu);
  detector() = std::move(d);
}

void ResetBackground() {
  std::lock_guard<std::mutex> lock(gDarkMu);
  gDark.store(-1, std::memory_order_release);
  gDarkDetected.store(false);
}

}  // namespace term
