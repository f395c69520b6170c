/*
 * Writes command results to standard output as plain lines, tables sized to the terminal, or JSON
 * that is either pretty-printed or passed through the context's --jq filter. The JSON printers
 * build text with a json::Writer and end in finishJSON or printFiltered. Both flush and then turn
 * a failed stream into outputFailed.
 */
#include "commands/output.h"

#include <memory>
#include <ostream>
#include <string_view>

#include "base/jq.h"
#include "base/memory.h"
#include "term/terminal.h"
#include "term/text.h"

namespace tallybrook::commands {

ui::TableFit tableFit(const Context& ctx, std::vector<size_t> flexible, int indent) {
  // In a file or pipe the default fit is returned; the same happens when the terminal is no wider
  // than the indent, which would leave no room.
  if (!ctx.io.outTerminal) return {};
  const int width = term::GetSize(ctx.io.outFd).width;
  if (width <= indent) return {};
  return {width - indent, std::move(flexible)};
}

base::Error outputFailed() {
  return base::Error("could not write the output: standard output is full or closed");
}

void say(Context& ctx, const std::vector<std::string>& lines) {
  std::string text;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += '\n';
    text += lines[i];
  }
  text += '\n';
  *ctx.io.out << text;
  ctx.io.out->flush();
}

namespace {

base::Result<void> finishJSON(Context& ctx, base::json::Writer& w) {
  *ctx.io.out << w.Take() << '\n';
  ctx.io.out->flush();
  // The stream is flushed before fail() is checked, so a write error on buffered text is caught.
  if (ctx.io.out->fail()) return outputFailed();
  return {};
}

void writeBytes(std::ostream& out, std::string_view bytes) {
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

base::Result<void> printFiltered(Context& ctx, std::string_view json) {
  std::ostream& out = *ctx.io.out;
  const bool terminal = ctx.io.outTerminal;
  auto done = ctx.jq->Run(json, [&](const base::JqFilter::Output& o) {
    // Only string results bound for a terminal are sanitized; other values are written as the
    // filter gives them.
    if (o.isString && terminal) {
      writeBytes(out, term::Sanitize(o.text, true));
    } else {
      writeBytes(out, o.text);
    }
    out << '\n';
  });
  out.flush();
  // A filter error is reported in preference to a write error.
  if (!done) return base::Error::Wrap("the --jq expression failed", done.error());
  if (out.fail()) return outputFailed();
  return {};
}

base::Result<void> printJSONWith(Context& ctx,
                                 const std::function<void(base::json::Writer&)>& write) {
  if (ctx.jq) {
    // The filter reads compact, unescaped JSON, so the text is built whole instead of streamed.
    base::json::Writer compact(false, false);
    write(compact);
    return printFiltered(ctx, compact.Take());
  }
  base::json::Writer w(true, true);
  // A long list goes out as it is written instead of being held whole.
  std::ostream& out = *ctx.io.out;
  w.StreamTo([&out](std::string_view chunk) { writeBytes(out, chunk); });
  write(w);
  return finishJSON(ctx, w);
}

base::Result<void> printHeldJSON(
    Context& ctx, const std::function<base::Result<void>(base::json::Writer&)>& write) {
  if (ctx.jq) {
    base::json::Writer compact(false, false);
    base::LargeBuffer text;
    compact.StreamTo([&text](std::string_view chunk) { text.Append(chunk); });
    TRYV(write(compact));
    const std::string rest = compact.Take();
    text.Append(rest);
    return printFiltered(ctx, text.View());
  }
  base::json::Writer w(true, true);
  std::ostream& out = *ctx.io.out;
  auto held = std::make_unique<base::LargeBuffer>();
  w.StreamTo([&out, &held](std::string_view chunk) {
    // Chunks collect while the total stays within kHeldJSON; the first chunk that would pass it
    // flushes what was held, and then goes out itself.
    if (held && held->Size() + chunk.size() <= kHeldJSON) return held->Append(chunk);
    if (held) {
      writeBytes(out, held->View());
      held.reset();  // from here on the text goes out as it is written
    }
    writeBytes(out, chunk);
  });
  TRYV(write(w));
  // Reached only after write succeeded, so a held text is written here in one piece.
  if (held) writeBytes(out, held->View());
  return finishJSON(ctx, w);
}

}  // namespace tallybrook::commands
