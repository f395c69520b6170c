#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"
#include "commands/context.h"
#include "commands/tree.h"

// What the vendor sells: products, and the policies that set the terms of their licences.
namespace tallybrook::commands {

struct ProductsCreateOptions {
  std::string description;
};

struct PoliciesOptions {
  std::string product;  // only this product's policies
};

struct PoliciesCreateOptions {
  std::string product;
  std::string name;
  std::string type = "subscription";
  int64_t machines = 2;
  int64_t days = 365;
};

// The products and policies command groups, each with list and create below it.
void productsCmd(Command& parent, Context& ctx);
void policiesCmd(Command& parent, Context& ctx);

base::Result<void> listProducts(Context& ctx);
// All policies, or only those of the product the reference names when it is not empty.
base::Result<void> listPolicies(Context& ctx, std::string_view productReference);
base::Result<void> runProductsCreate(const ProductsCreateOptions& opts, const Args& args,
                                     Context& ctx);
base::Result<void> runPoliciesCreate(const PoliciesCreateOptions& opts, const Args& args,
                                     Context& ctx);

// Form checks: a whole number of 0 or more, and of 1 or more (surrounding blanks allowed).
base::Result<void> nonNegative(const std::string& text);
base::Result<void> positive(const std::string& text);

}  // namespace tallybrook::commands
