#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"

// jq filters, run in-process with libjq. The library is opened on the first filter compiled,
// so that a program that never filters does not load it (or the regex library it needs).
namespace tallybrook::base {

class JqFilter {
 public:
  // One result of a filter: a string's text, or any other value as compact JSON.
  struct Output {
    std::string_view text;
    bool isString = false;
  };

  // Compiles a jq program. A bad one fails with jq's own message; so does a missing libjq.
  static Result<std::shared_ptr<JqFilter>> Compile(const std::string& program);
  ~JqFilter();
  JqFilter(const JqFilter&) = delete;
  JqFilter& operator=(const JqFilter&) = delete;

  // Runs the filter on each JSON value of text (usually one document) and hands each result on
  // in order. A value that does not parse, or an error the filter raises, fails the run after
  // the results before it were handed on.
  Result<void> Run(std::string_view text, const std::function<void(const Output&)>& each) const;

 private:
  struct State;
  explicit JqFilter(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace tallybrook::base
