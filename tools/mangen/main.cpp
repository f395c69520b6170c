// tallybrook-mangen: writes the manual pages at build time from the help the programs print.
//   tallybrook-mangen commands DATE OUTDIR      one page per command of tallybrook
//   tallybrook-mangen help DATE NAME OUTFILE [SEE-ALSO...]
//                                               one page from a help text on standard input
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>

#include "base/env.h"
#include "base/version.h"
#include "command_pages.h"
#include "commands/root.h"
#include "page.h"
#include "term/color.h"

namespace fs = std::filesystem;
using tallybrook::mangen::Page;

namespace {

bool write(const fs::path& file, const std::string& text) {
  std::ofstream out(file, std::ios::binary);
  out << text;
  out.close();
  if (!out) std::fprintf(stderr, "tallybrook-mangen: cannot write %s\n", file.c_str());
  return static_cast<bool>(out);
}

int commandPages(const std::string& date, const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  // Pages of commands that no longer exist must not be installed.
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    const std::string ext = entry.path().extension();
    if (ext == ".1" || entry.path().string().ends_with(".1.gz")) fs::remove(entry.path(), ec);
  }
  // The help as a plain environment shows it: no colour, the built-in server address.
  term::SetProfile(term::Profile::Ascii);
  const tallybrook::base::MapEnv env;
  tallybrook::commands::Context ctx(env);
  auto tree = tallybrook::commands::newRoot(ctx);
  bool ok = true;
  for (const auto& page : tallybrook::mangen::CommandPages(*tree, date)) {
    ok = write(dir / (page.name + ".1"), tallybrook::mangen::Render(page)) && ok;
  }
  return ok ? 0 : 1;
}

int helpPage(const std::string& date, const std::string& name, const fs::path& file,
             std::vector<std::string> seeAlso) {
  Page page{.name = name, .date = date, .seeAlso = std::move(seeAlso)};
  page.help.assign(std::istreambuf_iterator<char>(std::cin), {});
  if (page.help.empty()) {
    std::fprintf(stderr, "tallybrook-mangen: no help text on standard input\n");
    return 1;
  }
  page.source = name + " " + tallybrook::base::kVersion;
  return write(file, tallybrook::mangen::Render(page)) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 3 && args[0] == "commands") return commandPages(args[1], args[2]);
  if (args.size() >= 4 && args[0] == "help") {
    return helpPage(args[1], args[2], args[3], {args.begin() + 4, args.end()});
  }
  std::fprintf(stderr,
               "usage: tallybrook-mangen commands DATE OUTDIR\n"
               "       tallybrook-mangen help DATE NAME OUTFILE [SEE-ALSO...] < help.txt\n");
  return 2;
}
