#include "term/keys.h"

#include <cstdint>

namespace term {
namespace {

constexpr char kEsc = '\x1b';
constexpr std::string_view kPasteStart = "\x1b[200~";
constexpr std::string_view kPasteEnd = "\x1b[201~";
// A CSI sequence longer than this is garbage, not a key.
constexpr size_t kMaxCSI = 64;

KeyMsg special(std::string name) { return KeyMsg{std::move(name), "", false}; }

// "ctrl+alt+shift+" for the xterm modifier parameter (1 + bits: shift 1, alt 2, ctrl 4).
std::string modPrefix(int mod) {
  if (mod < 2) return "";
  int bits = mod - 1;
  std::string p;
  if (bits & 4) p += "ctrl+";
  if (bits & 2) p += "alt+";
  if (bits & 1) p += "shift+";
  return p;
}

// The key of a single control byte (0x00-0x1f, 0x7f); ESC is handled by the caller.
std::string controlName(unsigned char c) {
  switch (c) {
    case 0x00:
      return "ctrl+@";
    case 0x08:
    case 0x7f:
      return "backspace";
    case 0x09:
      return "tab";
    case 0x0a:
    case 0x0d:
      return "enter";
    case 0x1c:
      return "ctrl+\\";
    case 0x1d:
      return "ctrl+]";
    case 0x1e:
      return "ctrl+^";
    case 0x1f:
      return "ctrl+_";
    default:
      return std::string("ctrl+") + static_cast<char>('a' + c - 1);
  }
}

// Length of the UTF-8 sequence starting with lead, 0 when lead cannot start one.
int utf8Len(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xc2 && lead <= 0xdf) return 2;
  if (lead >= 0xe0 && lead <= 0xef) return 3;
  if (lead >= 0xf0 && lead <= 0xf4) return 4;
  return 0;
}

// Validates a complete UTF-8 sequence of length n (overlongs, surrogates, range).
bool utf8Valid(std::string_view s) {
  auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  for (size_t i = 1; i < s.size(); i++) {
    if ((b(i) & 0xc0) != 0x80) return false;
  }
  uint32_t cp = 0;
  switch (s.size()) {
    case 2:
      cp = ((b(0) & 0x1f) << 6) | (b(1) & 0x3f);
      return cp >= 0xa0;  // C1 controls are never typed text
    case 3:
      cp = ((b(0) & 0x0f) << 12) | ((b(1) & 0x3f) << 6) | (b(2) & 0x3f);
      return cp >= 0x800 && (cp < 0xd800 || cp > 0xdfff);
    case 4:
      cp = ((b(0) & 0x07) << 18) | ((b(1) & 0x3f) << 12) | ((b(2) & 0x3f) << 6) | (b(3) & 0x3f);
      return cp >= 0x10000 && cp <= 0x10ffff;
    default:
      return false;
  }
}

std::string tildeKey(int code) {
  switch (code) {
    case 1:
    case 7:
      return "home";
    case 2:
      return "insert";
    case 3:
      return "delete";
    case 4:
    case 8:
      return "end";
    case 5:
      return "pgup";
    case 6:
      return "pgdown";
    case 11:
      return "f1";
    case 12:
      return "f2";
    case 13:
      return "f3";
    case 14:
      return "f4";
    case 15:
      return "f5";
    case 17:
      return "f6";
    case 18:
      return "f7";
    case 19:
      return "f8";
    case 20:
      return "f9";
    case 21:
      return "f10";
    case 23:
      return "f11";
    case 24:
      return "f12";
    default:
      return "";
  }
}

// Keys named by the final byte of CSI or SS3 sequences.
std::string letterKey(char final) {
  switch (final) {
    case 'A':
      return "up";
    case 'B':
      return "down";
    case 'C':
      return "right";
    case 'D':
      return "left";
    case 'H':
      return "home";
    case 'F':
      return "end";
    case 'P':
      return "f1";
    case 'Q':
      return "f2";
    case 'R':
      return "f3";
    case 'S':
      return "f4";
    default:
      return "";
  }
}

// Parameters of a CSI sequence: numbers separated by ';' (missing ones are 0).
std::vector<int> params(std::string_view p) {
  std::vector<int> out;
  if (p.empty()) return out;
  int cur = 0;
  for (char c : p) {
    if (c == ';') {
      out.push_back(cur);
      cur = 0;
    } else if (c >= '0' && c <= '9') {
      if (cur < 100000) cur = cur * 10 + (c - '0');
    } else {
      return {};  // private markers and the like: not a key
    }
  }
  out.push_back(cur);
  return out;
}

// The key of a complete CSI sequence ("ESC [" p final), empty name when it is none.
std::string csiKey(std::string_view p, char final) {
  if (!p.empty() && (p[0] == '?' || p[0] == '<' || p[0] == '>' || p[0] == '=')) return "";
  std::vector<int> ps = params(p);
  if (ps.empty() && !p.empty()) return "";
  auto at = [&](size_t i) { return i < ps.size() ? ps[i] : 0; };
  switch (final) {
    case 'Z':
      return "shift+tab";
    case 'a':
      return "shift+up";
    case 'b':
      return "shift+down";
    case 'c':
      return "shift+right";
    case 'd':
      return "shift+left";
    case '~':
    case '$':
    case '^':
    case '@': {
      std::string key = tildeKey(at(0));
      if (key.empty()) return "";
      // rxvt marks shift with '$', ctrl with '^' and both with '@'.
      if (final == '$') return "shift+" + key;
      if (final == '^') return "ctrl+" + key;
      if (final == '@') return "ctrl+shift+" + key;
      return modPrefix(at(1)) + key;
    }
    default: {
      std::string key = letterKey(final);
      if (key.empty()) return "";
      // "ESC [ 1 ; 5 A"; some terminals send the modifier alone ("ESC [ 5 A").
      int mod = ps.size() >= 2 ? at(1) : (at(0) > 1 ? at(0) : 0);
      return modPrefix(mod) + key;
    }
  }
}

// The key of a complete SS3 sequence ("ESC O" digits final).
std::string ss3Key(std::string_view digits, char final) {
  int mod = 0;
  for (char c : digits) mod = mod * 10 + (c - '0');
  switch (final) {
    case 'a':
      return "ctrl+up";
    case 'b':
      return "ctrl+down";
    case 'c':
      return "ctrl+right";
    case 'd':
      return "ctrl+left";
    case 'M':
      return modPrefix(mod) + "enter";
    default: {
      std::string key = letterKey(final);
      if (key.empty()) return "";
      return modPrefix(mod) + key;
    }
  }
}

// An SGR mouse report ("ESC [ <" button ";" column ";" row, "M" pressed or "m" released),
// as a key: a left click, or the wheel. Releases, motion and other buttons are dropped.
void mouse(std::string_view p, bool pressed, std::vector<KeyMsg>& out) {
  std::vector<int> ps = params(p);
  if (ps.size() != 3 || !pressed) return;
  const int button = ps[0];
  if ((button & 32) != 0) return;  // motion
  KeyMsg k;
  k.x = ps[1] - 1;
  k.y = ps[2] - 1;
  if ((button & 64) != 0) {
    if ((button & 3) > 1) return;  // sideways
    k.name = (button & 1) != 0 ? "wheeldown" : "wheelup";
  } else if ((button & 3) == 0) {
    k.name = (button & 4) != 0 ? "shift+click" : "click";
  } else {
    return;
  }
  out.push_back(std::move(k));
}

// Turns pasted line ends (terminals send CR) into "\n".
std::string normalizePaste(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); i++) {
    if (s[i] == '\r') {
      out += '\n';
      if (i + 1 < s.size() && s[i + 1] == '\n') i++;
    } else {
      out += s[i];
    }
  }
  return out;
}

}  // namespace

std::vector<KeyMsg> KeyDecoder::Feed(std::string_view bytes) {
  buf_.append(bytes);
  std::vector<KeyMsg> out;
  run(out);
  return out;
}

std::vector<KeyMsg> KeyDecoder::Flush() {
  std::vector<KeyMsg> out;
  while (!inPaste_ && pos_ < buf_.size()) {
    forceOne(out);
    run(out);
  }
  return out;
}

bool KeyDecoder::Pending() const { return !inPaste_ && pos_ < buf_.size(); }

void KeyDecoder::run(std::vector<KeyMsg>& out) {
  while (pos_ < buf_.size()) {
    if (decodeOne(out) == Step::kNeedMore) break;
  }
  // Keep only the undecoded tail.
  buf_.erase(0, pos_);
  pos_ = 0;
}

KeyDecoder::Step KeyDecoder::decodeOne(std::vector<KeyMsg>& out) {
  std::string_view rest = std::string_view(buf_).substr(pos_);

  if (inPaste_) {
    size_t end = rest.find(kPasteEnd);
    if (end == std::string_view::npos) {
      // Keep what could be the start of the end marker; the rest is pasted text.
      size_t keep = 0;
      for (size_t k = std::min(rest.size(), kPasteEnd.size() - 1); k > 0; k--) {
        if (rest.substr(rest.size() - k) == kPasteEnd.substr(0, k)) {
          keep = k;
          break;
        }
      }
      paste_.append(rest.substr(0, rest.size() - keep));
      pos_ += rest.size() - keep;
      return Step::kNeedMore;
    }
    paste_.append(rest.substr(0, end));
    pos_ += end + kPasteEnd.size();
    inPaste_ = false;
    std::string text = normalizePaste(paste_);
    paste_.clear();
    out.push_back(KeyMsg{"paste", std::move(text), true});
    return Step::kDone;
  }

  unsigned char c = static_cast<unsigned char>(rest[0]);
  if (c != kEsc) {
    if (c < 0x20 || c == 0x7f) {
      out.push_back(special(controlName(c)));
      pos_ += 1;
      return Step::kDone;
    }
    int n = utf8Len(c);
    if (n == 0) {  // stray continuation or invalid lead byte
      pos_ += 1;
      return Step::kDone;
    }
    if (rest.size() < static_cast<size_t>(n)) {
      // Wait for the rest of the character, unless what we have is already broken.
      for (size_t i = 1; i < rest.size(); i++) {
        if ((static_cast<unsigned char>(rest[i]) & 0xc0) != 0x80) {
          pos_ += 1;
          return Step::kDone;
        }
      }
      return Step::kNeedMore;
    }
    std::string_view ch = rest.substr(0, n);
    if (n > 1 && !utf8Valid(ch)) {
      pos_ += 1;
      return Step::kDone;
    }
    out.push_back(KeyMsg{std::string(ch), std::string(ch), false});
    pos_ += n;
    return Step::kDone;
  }

  // ESC ...
  if (rest.size() < 2) return Step::kNeedMore;
  char k = rest[1];

  if (k == '[') {
    if (rest.substr(0, std::min(rest.size(), kPasteStart.size())) ==
        kPasteStart.substr(0, std::min(rest.size(), kPasteStart.size()))) {
      if (rest.size() < kPasteStart.size()) return Step::kNeedMore;
      inPaste_ = true;
      paste_.clear();
      pos_ += kPasteStart.size();
      return Step::kDone;
    }
    // Linux console function keys: ESC [ [ A .. E.
    if (rest.size() >= 3 && rest[2] == '[') {
      if (rest.size() < 4) return Step::kNeedMore;
      char f = rest[3];
      if (f >= 'A' && f <= 'E') out.push_back(special("f" + std::to_string(f - 'A' + 1)));
      pos_ += 4;
      return Step::kDone;
    }
    size_t i = 2;
    while (i < rest.size() && i < kMaxCSI) {
      unsigned char b = static_cast<unsigned char>(rest[i]);
      if (b >= 0x30 && b <= 0x3f) {  // parameter bytes
        i++;
        continue;
      }
      // '$' ends rxvt's shifted keys ("ESC [ 3 $"); elsewhere it is an intermediate byte.
      if (b == '$' && i > 2 && rest[2] >= '0' && rest[2] <= '9') {
        std::string name = csiKey(rest.substr(2, i - 2), '$');
        if (!name.empty()) out.push_back(special(std::move(name)));
        pos_ += i + 1;
        return Step::kDone;
      }
      if (b >= 0x20 && b <= 0x2f) {  // intermediate bytes
        i++;
        continue;
      }
      if (b >= 0x40 && b <= 0x7e) {
        if (rest[2] == '<' && (b == 'M' || b == 'm')) {
          mouse(rest.substr(3, i - 3), b == 'M', out);
          pos_ += i + 1;
          return Step::kDone;
        }
        std::string name = csiKey(rest.substr(2, i - 2), static_cast<char>(b));
        if (!name.empty()) out.push_back(special(std::move(name)));
        pos_ += i + 1;
        return Step::kDone;
      }
      // A byte that cannot be in a CSI sequence: the ESC [ was alt+[, typed.
      out.push_back(special("alt+["));
      pos_ += 2;
      return Step::kDone;
    }
    if (i >= kMaxCSI) {  // runaway sequence: drop it
      pos_ += i;
      return Step::kDone;
    }
    return Step::kNeedMore;
  }

  if (k == 'O') {
    size_t i = 2;
    while (i < rest.size() && i < 6 && rest[i] >= '0' && rest[i] <= '9') i++;
    if (i >= rest.size()) return Step::kNeedMore;
    unsigned char f = static_cast<unsigned char>(rest[i]);
    if (f >= 0x40 && f <= 0x7e) {
      std::string name = ss3Key(rest.substr(2, i - 2), static_cast<char>(f));
      if (!name.empty()) out.push_back(special(std::move(name)));
      pos_ += i + 1;
      return Step::kDone;
    }
    out.push_back(special("alt+O"));
    pos_ += 2;
    return Step::kDone;
  }

  if (k == ']' || k == 'P' || k == '_') {
    // OSC, DCS, APC: terminal reports, ended by BEL or ESC \. Dropped.
    for (size_t i = 2; i < rest.size(); i++) {
      if (rest[i] == '\a') {
        pos_ += i + 1;
        return Step::kDone;
      }
      if (rest[i] == kEsc) {
        if (i + 1 >= rest.size()) return Step::kNeedMore;
        if (rest[i + 1] == '\\') {
          pos_ += i + 2;
          return Step::kDone;
        }
      }
    }
    return Step::kNeedMore;
  }

  if (k == kEsc) {
    // ESC ESC: the first one was pressed on its own.
    out.push_back(special("esc"));
    pos_ += 1;
    return Step::kDone;
  }

  // alt + a key.
  unsigned char b = static_cast<unsigned char>(k);
  if (b < 0x20 || b == 0x7f) {
    out.push_back(special("alt+" + controlName(b)));
    pos_ += 2;
    return Step::kDone;
  }
  int n = utf8Len(b);
  if (n == 0) {
    out.push_back(special("esc"));
    pos_ += 1;
    return Step::kDone;
  }
  if (rest.size() < static_cast<size_t>(n) + 1) return Step::kNeedMore;
  std::string_view ch = rest.substr(1, n);
  if (n > 1 && !utf8Valid(ch)) {
    out.push_back(special("esc"));
    pos_ += 1;
    return Step::kDone;
  }
  out.push_back(special("alt+" + std::string(ch)));
  pos_ += 1 + n;
  return Step::kDone;
}

// Resolves the held-back bytes at pos_ when no more are coming.
void KeyDecoder::forceOne(std::vector<KeyMsg>& out) {
  std::string_view rest = std::string_view(buf_).substr(pos_);
  if (rest[0] != kEsc) {  // a character cut short
    pos_ = buf_.size();
    return;
  }
  if (rest.size() == 1) {
    out.push_back(special("esc"));
    pos_ += 1;
    return;
  }
  unsigned char b = static_cast<unsigned char>(rest[1]);
  if (rest.size() == 2 && b >= 0x20 && b < 0x7f) {
    out.push_back(special(std::string("alt+") + rest[1]));
    pos_ += 2;
    return;
  }
  if (rest.size() == 2 || utf8Len(b) > 1) {
    out.push_back(special("esc"));
    pos_ += 1;
    return;
  }
  // A sequence torn apart, most likely a terminal report: drop it.
  pos_ = buf_.size();
}

}  // namespace term
