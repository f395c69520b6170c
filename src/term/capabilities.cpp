/*
 * Finds and decodes compiled terminfo entries, and reads the locale from an Env. entryFor builds
 * the folder search order and takes the first file readEntry finds. layoutOf turns the header into
 * offsets. EntryHasCursorAddressing and EntryColors each read one slot from those offsets after
 * checking that it lies inside the bytes. CanAddressCursor and TerminfoColors join the lookup to
 * the decoding.
 */
#include "term/capabilities.h"

#include <fstream>
#include <iterator>
#include <vector>

namespace term {
namespace {

constexpr int kLegacyMagic = 0432;
constexpr int kExtendedMagic = 01036;  // numbers are 32 bits wide
constexpr int kCursorAddress = 10;     // "cup" in the standard order of string capabilities
constexpr int kMaxColors = 13;         // "colors" in the standard order of numbers
constexpr size_t kMaxEntry = 1 << 16;

// Reads a little-endian signed 16-bit value from b[at] and b[at+1], so bytes fe ff give -2.
// Callers must make sure at + 1 is inside b.
int short16(std::string_view b, size_t at) {
  auto lo = static_cast<unsigned char>(b[at]);
  auto hi = static_cast<unsigned char>(b[at + 1]);
  return static_cast<int16_t>(static_cast<uint16_t>(lo | (hi << 8)));
}

// For name "xterm" this tries dir/x/xterm, then dir/78/xterm (the first letter, then its two hex
// digits). name must not be empty, which entryFor ensures. An entry is cut at kMaxEntry bytes, and
// a file that opens but is empty still counts as found.
std::optional<std::string> readEntry(const std::string& dir, const std::string& name) {
  if (dir.empty()) return std::nullopt;
  const char first = name[0];
  static const char* hex = "0123456789abcdef";
  const std::string sub[] = {std::string(1, first),
                             std::string{hex[(first >> 4) & 0xf], hex[first & 0xf]}};
  for (const auto& s : sub) {
    std::ifstream in(dir + "/" + s + "/" + name, std::ios::binary);
    if (!in) continue;
    std::string bytes;
    bytes.resize(kMaxEntry);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<size_t>(in.gcount()));
    return bytes;
  }
  return std::nullopt;
}

// Splits a colon list and turns each empty part into the system folder: "a::b" gives a,
// /usr/share/terminfo, b, and the trailing colon in "a:" adds the system folder after a.
std::vector<std::string> splitDirs(const std::string& list) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(':', start);
    if (end == std::string::npos) end = list.size();
    // An empty part stands for the system folder.
    out.push_back(end == start ? "/usr/share/terminfo" : list.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

std::string lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

}  // namespace

namespace {

// Where the parts of a compiled entry start.
struct Layout {
  bool extended = false;
  int nums = 0, strs = 0;
  size_t numbers = 0;  // offset of the numbers
  size_t strings = 0;  // offset of the string offsets
};

// The header holds the magic, name size, bool count, number count and string count as 16-bit
// values. With names 10 and bools 5 the numbers start at 27 rounded up to 28, and 15 legacy
// numbers put the string offsets at 58. Offsets are not checked against b's size here.
std::optional<Layout> layoutOf(std::string_view b) {
  if (b.size() < 12) return std::nullopt;
  const int magic = short16(b, 0);
  if (magic != kLegacyMagic && magic != kExtendedMagic) return std::nullopt;
  const int names = short16(b, 2), bools = short16(b, 4), nums = short16(b, 6),
            strs = short16(b, 8);
  if (names < 0 || bools < 0 || nums < 0 || strs < 0) return std::nullopt;
  Layout l;
  l.extended = magic == kExtendedMagic;
  l.nums = nums;
  l.strs = strs;
  l.numbers = 12 + static_cast<size_t>(names) + static_cast<size_t>(bools);
  if (l.numbers % 2 == 1) l.numbers++;  // the numbers start on an even byte
  l.strings = l.numbers + static_cast<size_t>(nums) * (l.extended ? 4 : 2);
  return l;
}

// The entry for TERM from the first folder of the database that has one.
std::optional<std::string> entryFor(const tallybrook::base::Env& env, const std::string& name) {
  // Names with a slash, "." or ".." are refused so that TERM cannot lead outside the database
  // folders.
  if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") {
    return std::nullopt;
  }
  std::vector<std::string> dirs;
  if (auto t = env.Get("TERMINFO"); !t.empty()) dirs.push_back(t);
  if (auto home = env.Get("HOME"); !home.empty()) dirs.push_back(home + "/.terminfo");
  if (auto list = env.Get("TERMINFO_DIRS"); !list.empty()) {
    for (auto& d : splitDirs(list)) dirs.push_back(std::move(d));
  }
  for (const char* d : {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"}) {
    dirs.emplace_back(d);
  }
  for (const auto& d : dirs) {
    if (auto entry = readEntry(d, name)) return entry;
  }
  return std::nullopt;
}

}  // namespace

std::optional<bool> EntryHasCursorAddressing(std::string_view b) {
  auto l = layoutOf(b);
  if (!l) return std::nullopt;
  // An entry with too few string slots has no cup at all, which is a real answer (false) rather
  // than a malformed entry.
  if (l->strs <= kCursorAddress) return false;
  const size_t slot = l->strings + 2 * kCursorAddress;
  if (slot + 2 > b.size()) return std::nullopt;
  return short16(b, slot) >= 0;  // -1 absent, -2 cancelled
}

std::optional<int> EntryColors(std::string_view b) {
  auto l = layoutOf(b);
  if (!l || l->nums <= kMaxColors) return std::nullopt;
  const size_t at = l->numbers + static_cast<size_t>(kMaxColors) * (l->extended ? 4 : 2);
  if (at + (l->extended ? 4 : 2) > b.size()) return std::nullopt;
  int v = short16(b, at);
  // Extended entries join two 16-bit halves, low first, so bytes 00 01 00 00 give 256. An absent
  // value (-1) or zero ends as empty.
  if (l->extended)
    v = static_cast<int>(static_cast<uint32_t>(static_cast<uint16_t>(v)) |
                         (static_cast<uint32_t>(static_cast<uint16_t>(short16(b, at + 2))) << 16));
  if (v <= 0) return std::nullopt;
  return v;
}

// An empty TERM or "dumb" never can. A TERM the database lacks, or an entry that does not decode,
// is taken to address the cursor.
bool CanAddressCursor(const tallybrook::base::Env& env) {
  const std::string name = env.Get("TERM");
  if (name.empty() || name == "dumb") return false;
  auto entry = entryFor(env, name);
  if (!entry) return true;
  return EntryHasCursorAddressing(*entry).value_or(true);
}

std::optional<int> TerminfoColors(const tallybrook::base::Env& env) {
  auto entry = entryFor(env, env.Get("TERM"));
  if (!entry) return std::nullopt;
  return EntryColors(*entry);
}

bool LocaleIsUTF8(const tallybrook::base::Env& env) {
  std::string locale = env.Get("LC_ALL");
  if (locale.empty()) locale = env.Get("LC_CTYPE");
  if (locale.empty()) locale = env.Get("LANG");
  if (locale.empty()) return true;
  locale = lower(locale);
  const size_t dot = locale.find('.');
  if (dot == std::string::npos) return false;
  std::string charset = locale.substr(dot + 1);
  if (size_t at = charset.find('@'); at != std::string::npos) charset.resize(at);
  return charset == "utf-8" || charset == "utf8";
}

}  // namespace term
