#pragma once

#include <map>
#include <string>

namespace tallybrook::base {

// The environment seam. Get returns the empty text for an unset variable.
class Env {
 public:
  virtual ~Env() = default;
  virtual std::string Get(const std::string& name) const = 0;
};

// The process environment.
class ProcessEnv final : public Env {
 public:
  std::string Get(const std::string& name) const override;
};

// A fixed set of variables, for tests.
class MapEnv final : public Env {
 public:
  MapEnv() = default;
  explicit MapEnv(std::map<std::string, std::string> vars) : vars_(std::move(vars)) {}
  std::string Get(const std::string& name) const override {
    auto it = vars_.find(name);
    return it == vars_.end() ? std::string() : it->second;
  }
  void Set(const std::string& name, std::string value) { vars_[name] = std::move(value); }

 private:
  std::map<std::string, std::string> vars_;
};

}  // namespace tallybrook::base
