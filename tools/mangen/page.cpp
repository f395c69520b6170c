#include "page.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <sstream>

namespace tallybrook::mangen {
namespace {

// A block of help text: lines under a heading, or the description's paragraphs.
struct Section {
  std::string title;
  std::vector<std::string> lines;
};

// The help split into the description (before "Usage:" and loose paragraphs after it) and the
// headed sections. A heading is an unindented line ending in ":" or followed by indented lines.
struct Parsed {
  std::vector<std::string> description;
  std::vector<Section> sections;
};

bool indented(const std::string& line) { return !line.empty() && line[0] == ' '; }

std::string trimmed(const std::string& s) {
  const size_t b = s.find_first_not_of(' ');
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  while (!lines.empty() && trimmed(lines.back()).empty()) lines.pop_back();
  return lines;
}

Parsed parse(const std::string& help) {
  const auto lines = splitLines(help);
  Parsed p;
  Section* current = nullptr;
  bool inDescription = true;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (trimmed(line).empty()) {
      if (current == nullptr) p.description.emplace_back();
      continue;
    }
    if (indented(line)) {
      if (current != nullptr) {
        current->lines.push_back(line);
      } else {
        p.description.push_back(line);
      }
      continue;
    }
    if (line.rfind("Usage:", 0) == 0) inDescription = false;
    const bool nextIndented = i + 1 < lines.size() && indented(lines[i + 1]);
    if (!inDescription && (line.back() == ':' || nextIndented || line.rfind("Usage:", 0) == 0)) {
      const size_t colon = line.find(':');
      const std::string rest = colon == std::string::npos ? "" : trimmed(line.substr(colon + 1));
      p.sections.push_back(
          {trimmed(colon == std::string::npos ? line : line.substr(0, colon)), {}});
      current = &p.sections.back();
      if (!rest.empty()) current->lines.push_back("  " + rest);
      continue;
    }
    current = nullptr;
    p.description.push_back(line);
  }
  return p;
}

// Text escaped for roff: backslashes, minus signs (so options copy as typed) and a leading
// control character.
std::string esc(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else {
      out += c;
    }
  }
  if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out = "\\&" + out;
  return out;
}

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::vector<std::string> words(const std::string& s) {
  std::vector<std::string> out;
  std::istringstream in(s);
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// "-s, --search string": options in bold, their values in italics.
std::string optionTag(const std::string& tag) {
  std::string out;
  for (const auto& w : words(tag)) {
    if (!out.empty()) out += " ";
    std::string word = w;
    std::string comma;
    if (word.back() == ',') {
      word.pop_back();
      comma = ",";
    }
    out += (word[0] == '-' ? "\\fB" : "\\fI") + esc(word) + "\\fR" + comma;
  }
  return out;
}

// A line of two columns, split at the first run of two blanks.
std::pair<std::string, std::string> columns(const std::string& line) {
  const std::string t = trimmed(line);
  const size_t gap = t.find("  ");
  if (gap == std::string::npos) return {t, ""};
  return {t.substr(0, gap), trimmed(t.substr(gap))};
}

// Paragraphs of prose; indented lines stay as they are, in a literal block.
std::string prose(const std::vector<std::string>& lines) {
  std::string out;
  std::string para;
  bool literal = false;
  auto flush = [&] {
    if (!para.empty()) out += ".PP\n" + esc(para) + "\n";
    para.clear();
  };
  for (const auto& line : lines) {
    const bool lit = indented(line);
    if (lit != literal) {
      flush();
      out += lit ? ".PP\n.nf\n.RS 4\n" : ".RE\n.fi\n";
      literal = lit;
    }
    if (lit) {
      out += esc(trimmed(line)) + "\n";
    } else if (trimmed(line).empty()) {
      flush();
    } else {
      para += (para.empty() ? "" : " ") + trimmed(line);
    }
  }
  flush();
  if (literal) out += ".RE\n.fi\n";
  return out;
}

std::string synopsis(const Section& s) {
  std::string out;
  for (const auto& line : s.lines) {
    std::string l;
    bool command = true;
    for (const auto& w : words(line)) {
      command = command && w[0] != '[' && w[0] != '<' && w[0] != '-';
      if (!l.empty()) l += " ";
      l += command ? "\\fB" + esc(w) + "\\fR" : esc(w);
    }
    out += (out.empty() ? "" : ".br\n") + l + "\n";
  }
  return out;
}

std::string tagged(const Section& s, bool options) {
  std::string out;
  for (const auto& line : s.lines) {
    const auto [tag, text] = columns(line);
    out += ".TP\n" + (options ? optionTag(tag) : "\\fB" + esc(tag) + "\\fR") + "\n";
    if (!text.empty()) out += esc(text) + "\n";
  }
  return out;
}

std::string literal(const Section& s) {
  std::string out = ".nf\n.RS 4\n";
  for (const auto& line : s.lines) out += esc(line.substr(std::min(line.size(), size_t{2}))) + "\n";
  return out + ".RE\n.fi\n";
}

bool listsCommands(const Section& s, const std::vector<std::string>& commands) {
  if (s.lines.empty()) return false;
  return std::all_of(s.lines.begin(), s.lines.end(), [&](const std::string& line) {
    return std::find(commands.begin(), commands.end(), columns(line).first) != commands.end();
  });
}

// The first sentence of the description, for the NAME line.
std::string firstSentence(const std::vector<std::string>& description) {
  std::string text;
  for (const auto& line : description) {
    if (trimmed(line).empty()) {
      if (!text.empty()) break;
      continue;
    }
    text += (text.empty() ? "" : " ") + trimmed(line);
  }
  const size_t end = text.find(". ");
  if (end != std::string::npos) text.resize(end);
  if (!text.empty() && text.back() == '.') text.pop_back();
  return text;
}

}  // namespace

std::string Render(const Page& page) {
  const Parsed p = parse(page.help);
  std::string summary = page.summary.empty() ? firstSentence(p.description) : page.summary;

  std::string out = ".\\\" Generated from the program's help by tallybrook-mangen; do not edit.\n";
  out += ".TH " + esc(upper(page.name)) + " 1 \"" + page.date + "\" \"" + esc(page.source) +
         "\" \"User Commands\"\n";
  out += ".SH NAME\n" + esc(page.name) + " \\- " + esc(summary) + "\n";

  std::map<std::string, std::string> known;  // section title -> body, for the fixed order below
  std::string commands;
  std::string others;
  for (const auto& s : p.sections) {
    if (s.title == "Usage") {
      known["SYNOPSIS"] += synopsis(s);
    } else if (listsCommands(s, page.commands)) {
      if (s.title != "Available Commands") commands += ".SS " + esc(s.title) + "\n";
      commands += tagged(s, false);
    } else if (s.title == "Flags") {
      known["OPTIONS"] += tagged(s, true);
    } else if (s.title == "Global Flags") {
      known["GLOBAL OPTIONS"] += tagged(s, true);
    } else if (s.title == "Aliases") {
      known["ALIASES"] += esc(trimmed(s.lines.empty() ? "" : s.lines[0])) + "\n";
    } else if (s.title == "Examples") {
      known["EXAMPLES"] += literal(s);
    } else {
      others += ".SH " + esc(upper(s.title)) + "\n" + literal(s);
    }
  }
  known["DESCRIPTION"] = prose(p.description);
  known["COMMANDS"] = commands;

  for (const char* title : {"SYNOPSIS", "DESCRIPTION", "COMMANDS", "OPTIONS", "GLOBAL OPTIONS"}) {
    if (!known[title].empty()) out += std::string(".SH ") + title + "\n" + known[title];
  }
  out += others;
  for (const char* title : {"ALIASES", "EXAMPLES"}) {
    if (!known[title].empty()) out += std::string(".SH ") + title + "\n" + known[title];
  }
  for (const auto& section : page.terms) {
    out += ".SH " + esc(section.title) + "\n";
    for (const auto& [term, text] : section.entries) {
      out += ".TP\n\\fB" + esc(term) + "\\fR\n" + esc(text) + "\n";
    }
  }
  if (!page.seeAlso.empty()) {
    out += ".SH SEE ALSO\n";
    for (size_t i = 0; i < page.seeAlso.size(); ++i) {
      out +=
          ".BR " + esc(page.seeAlso[i]) + " (1)" + (i + 1 < page.seeAlso.size() ? "," : "") + "\n";
    }
  }
  return out;
}

}  // namespace tallybrook::mangen
