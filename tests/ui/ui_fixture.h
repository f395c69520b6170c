#pragma once

#include <gtest/gtest.h>

#include "term/color.h"

namespace tallybrook::ui {

// Fixes the renderer's profile and background for one test, restoring them afterwards.
class RenderTest : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = term::CurrentProfile(); }
  void TearDown() override {
    term::SetProfile(saved_);
    term::SetDarkBackground(true);
  }
  static void Use(term::Profile p, bool dark = true) {
    term::SetProfile(p);
    term::SetDarkBackground(dark);
  }

 private:
  term::Profile saved_ = term::Profile::Ascii;
};

}  // namespace tallybrook::ui
