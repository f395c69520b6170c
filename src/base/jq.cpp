/*
 * Runs jq filters over JSON text through libjq, loaded at run time with dlopen. openJq resolves
 * every entry point, and loadJq keeps its result, success or failure, in a function-local static,
 * so every later call sees the same outcome. Compile creates a jq state, registers collect to
 * gather jq's messages into that state, and compiles the program. Run parses each JSON value in
 * the text under the filter's mutex, feeds it to the program and passes every output to the
 * callback, strings raw and other values as compact JSON. Messages gathered during a run turn an
 * otherwise successful run into an error.
 */
#include "base/jq.h"

#include <dlfcn.h>

#include <mutex>
#include <vector>

extern "C" {
#include <jq.h>
}

namespace tallybrook::base {
namespace {

// The entry points of libjq this program calls, resolved when the first filter is compiled.
struct Jq {
  decltype(&::jq_init) init = nullptr;
  decltype(&::jq_set_error_cb) setErrorCb = nullptr;
  decltype(&::jq_compile) compile = nullptr;
  decltype(&::jq_start) start = nullptr;
  decltype(&::jq_next) next = nullptr;
  decltype(&::jq_halted) halted = nullptr;
  decltype(&::jq_get_error_message) errorMessage = nullptr;
  decltype(&::jq_teardown) teardown = nullptr;
  decltype(&::jv_parser_new) parserNew = nullptr;
  decltype(&::jv_parser_set_buf) parserSetBuf = nullptr;
  decltype(&::jv_parser_next) parserNext = nullptr;
  decltype(&::jv_parser_free) parserFree = nullptr;
  decltype(&::jv_get_kind) kind = nullptr;
  decltype(&::jv_copy) copy = nullptr;
  decltype(&::jv_free) free = nullptr;
  decltype(&::jv_invalid_has_msg) invalidHasMsg = nullptr;
  decltype(&::jv_invalid_get_msg) invalidGetMsg = nullptr;
  decltype(&::jv_string_value) stringValue = nullptr;
  decltype(&::jv_string_length_bytes) stringLength = nullptr;
  decltype(&::jv_dump_string) dumpString = nullptr;
};

Result<Jq> openJq() {
  // RTLD_LOCAL keeps libjq's symbols out of the global namespace; RTLD_NOW resolves them all at
  // load time.
  void* lib = dlopen("libjq.so.1", RTLD_NOW | RTLD_LOCAL);
  if (lib == nullptr) {
    const char* why = dlerror();
    return Error(std::string("--jq needs libjq 1.6 or newer, which could not be loaded (") +
                 (why != nullptr ? why : "libjq.so.1") + ")");
  }
  Jq j;
  const char* missing = nullptr;
  // Every symbol is looked up before the check, and only the first missing name is kept for the
  // message.
  auto need = [&](const char* name, auto& fn) {
    void* sym = dlsym(lib, name);
    if (sym == nullptr && missing == nullptr) missing = name;
    fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(sym);
  };
  need("jq_init", j.init);
  need("jq_set_error_cb", j.setErrorCb);
  need("jq_compile", j.compile);
  need("jq_start", j.start);
  need("jq_next", j.next);
  need("jq_halted", j.halted);
  need("jq_get_error_message", j.errorMessage);
  need("jq_teardown", j.teardown);
  need("jv_parser_new", j.parserNew);
  need("jv_parser_set_buf", j.parserSetBuf);
  need("jv_parser_next", j.parserNext);
  need("jv_parser_free", j.parserFree);
  need("jv_get_kind", j.kind);
  need("jv_copy", j.copy);
  need("jv_free", j.free);
  need("jv_invalid_has_msg", j.invalidHasMsg);
  need("jv_invalid_get_msg", j.invalidGetMsg);
  need("jv_string_value", j.stringValue);
  need("jv_string_length_bytes", j.stringLength);
  need("jv_dump_string", j.dumpString);
  if (missing != nullptr) {
    // On success the handle is not kept, so the library stays loaded for the life of the process.
    dlclose(lib);
    return Error(std::string("--jq needs libjq 1.6 or newer: libjq.so.1 has no ") + missing);
  }
  return j;
}

Result<const Jq*> loadJq() {
  // Initialised once, even with threads, and a failure is kept as well, so later filters repeat
  // the same error.
  static const Result<Jq> loaded = openJq();
  if (!loaded) return loaded.error();
  return &*loaded;
}

// jq's messages, one per line, without their trailing line breaks.
void collect(void* data, jv message) {
  auto* lines = static_cast<std::vector<std::string>*>(data);
  // collect is registered only by Compile after loadJq has succeeded, so the kept result holds a
  // Jq here.
  const Jq& j = **loadJq();
  if (j.kind(message) == JV_KIND_STRING) {
    // jv functions consume their argument, so the length call gets a copy and message stays alive
    // until the free below.
    std::string text(j.stringValue(message), static_cast<size_t>(j.stringLength(j.copy(message))));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    lines->push_back(std::move(text));
  }
  j.free(message);
}

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) {
    if (!out.empty()) out += "\n";
    out += l;
  }
  return out;
}

// The text of an error value: its string, or its JSON.
std::string errorText(const Jq& j, jv message) {
  std::string out;
  if (j.kind(message) == JV_KIND_STRING) {
    out.assign(j.stringValue(message), static_cast<size_t>(j.stringLength(j.copy(message))));
    j.free(message);
  } else {
    // jv_dump_string consumes message, so only the dumped string is freed here.
    jv dumped = j.dumpString(message, 0);
    out = std::string(j.stringValue(dumped)) + " (not a string)";
    j.free(dumped);
  }
  return out;
}

}  // namespace

struct JqFilter::State {
  const Jq* jq = nullptr;
  jq_state* program = nullptr;
  // Messages jq reports while it runs; cleared before each use.
  std::vector<std::string> messages;
  // jq's state is not safe to share; a filter runs once at a time.
  std::mutex mu;
};

JqFilter::JqFilter(std::unique_ptr<State> state) : state_(std::move(state)) {}

JqFilter::~JqFilter() {
  if (state_ && state_->program != nullptr) state_->jq->teardown(&state_->program);
}

Result<std::shared_ptr<JqFilter>> JqFilter::Compile(const std::string& program) {
  TRY(const Jq* j, loadJq());
  auto state = std::make_unique<State>();
  state->jq = j;
  state->program = j->init();
  if (state->program == nullptr) return Error("jq could not start");
  // State lives on the heap, and moving its unique_ptr into the filter keeps the address of
  // messages that jq was given.
  j->setErrorCb(state->program, &collect, &state->messages);
  std::shared_ptr<JqFilter> filter(new JqFilter(std::move(state)));
  State& s = *filter->state_;
  if (!s.jq->compile(s.program, program.c_str())) {
    // Returning here destroys the filter, and its destructor tears the jq state down.
    if (s.messages.empty()) return Error("jq: error: the expression does not compile");
    return Error(joined(s.messages));
  }
  return filter;
}

Result<void> JqFilter::Run(std::string_view text,
                           const std::function<void(const Output&)>& each) const {
  State& s = *state_;
  const Jq& j = *s.jq;
  // Runs share the one jq state and its message list, so they are serialised.
  std::lock_guard lock(s.mu);
  s.messages.clear();
  jv_parser* parser = j.parserNew(0);
  // The final 0 marks the buffer as the whole input, not a part of it.
  j.parserSetBuf(parser, text.data(), static_cast<int>(text.size()), 0);
  Result<void> result;
  for (;;) {
    jv value = j.parserNext(parser);
    // An invalid value with no message is the end of the input; one with a message is a parse
    // error.
    if (j.kind(value) == JV_KIND_INVALID) {
      if (j.invalidHasMsg(j.copy(value))) {
        result = Error("jq: error: cannot read the JSON: " + errorText(j, j.invalidGetMsg(value)));
      } else {
        j.free(value);
      }
      break;
    }
    // jq_start consumes value.
    j.start(s.program, value, 0);
    for (;;) {
      jv out = j.next(s.program);
      const jv_kind kind = j.kind(out);
      if (kind == JV_KIND_INVALID) {
        if (j.invalidHasMsg(j.copy(out))) {
          result = Error("jq: error: " + errorText(j, j.invalidGetMsg(out)));
        } else {
          j.free(out);
          // An invalid output with no message ends this value's outputs; after a halt, only a
          // string message becomes the error.
          if (j.halted(s.program)) {
            jv message = j.errorMessage(s.program);
            if (j.kind(message) == JV_KIND_STRING) {
              result = Error(errorText(j, message));
            } else {
              j.free(message);
            }
          }
        }
        break;
      }
      if (kind == JV_KIND_STRING) {
        const size_t n = static_cast<size_t>(j.stringLength(j.copy(out)));
        // The view is valid only during the callback, since the string is freed right after it.
        each({std::string_view(j.stringValue(out), n), true});
        j.free(out);
      } else {
        jv dumped = j.dumpString(out, 0);  // takes out
        const size_t n = static_cast<size_t>(j.stringLength(j.copy(dumped)));
        each({std::string_view(j.stringValue(dumped), n), false});
        j.free(dumped);
      }
    }
    // An error or a halt stops the run; otherwise the next value in the text is read.
    if (!result.ok() || j.halted(s.program)) break;
  }
  j.parserFree(parser);
  // Messages jq reported through collect make the run fail even when every output was produced.
  if (result.ok() && !s.messages.empty()) return Error(joined(s.messages));
  return result;
}

}  // namespace tallybrook::base
