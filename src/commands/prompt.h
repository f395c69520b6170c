#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/error.h"
#include "commands/context.h"
#include "term/form.h"

namespace tallybrook::commands {

// Whether a person is at the terminal: standard input and output are both terminals and CI
// is unset or empty. Forms, pickers and questions are shown only then.
bool interactive(const Context& ctx);

// Runs one form of the given pages in the program's form theme, with the context's form
// runner (inline on the terminal by default). Ok when submitted; term::ErrUserAborted when
// the user leaves it. Callers check interactive() first.
base::Result<void> runForm(Context& ctx, std::vector<term::Group> groups);

// Asks a Yes/No question starting at No, unless yes is set. No, or leaving the question, is
// term::ErrUserAborted; without a terminal it fails with a message asking for --yes.
base::Result<void> confirm(Context& ctx, bool yes, const std::string& title,
                           const std::string& description);

// A form check refusing text that is blank after trimming: "<label> is required".
std::function<base::Result<void>(const std::string&)> notEmpty(std::string label);
// notEmpty, then the shape of an e-mail address (after trimming): "<label> must be an address
// like jane@example.com". The service still has the last word.
std::function<base::Result<void>(const std::string&)> emailAddress(std::string label);

}  // namespace tallybrook::commands
