#pragma once

#include <string>
#include <string_view>
#include <vector>

// Cells and lines that the commands and the app show the same way. Every argument is outside
// text (from the service) and is cleaned here, so callers pass raw record fields.
namespace tallybrook::core {

// A licence key in Code: masked (only its first group readable) unless reveal.
std::string keyCell(std::string_view key, bool reveal);

// "name <email>" with " <email>" in Muted when the name is not empty; else the e-mail, plain.
std::string customerCell(std::string_view name, std::string_view email);

// "product › policy" with " › policy" in Muted.
std::string productPolicyCell(std::string_view productName, std::string_view policyName);

// "product › policy" in plain text, for a choice among policies.
std::string productPolicyLabel(std::string_view productName, std::string_view policyName);

// A user's role, with " (owner)" after it for the organization's owner whose role is named
// otherwise: "admin (owner)".
std::string roleLabel(std::string_view role, bool owner);

// A machine as the user knows it: its host name, else its fingerprint.
std::string machineLabel(std::string_view hostname, std::string_view fingerprint);

// A machine's fingerprint in a table's cell: made safe, cut to 36 columns.
std::string fingerprintCell(std::string_view fingerprint);

// The refusal of an action the user's role does not allow, such as "deactivate machines":
// "Your role (Viewer) can't deactivate machines."
std::string roleRefusal(std::string_view role, std::string_view action);

// The two lines of an empty list: Info of info, then Hint of hintLabel with command.
// Example: nothingYet("No licenses found.", "Issue one:", "tallybrook licenses issue").
std::vector<std::string> nothingYet(std::string info, std::string hintLabel, std::string command);

}  // namespace tallybrook::core
