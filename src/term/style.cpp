/*
 * Renders styled terminal text and measures, pads and strips it without being misled by escape
 * sequences. Style setters return changed copies, and Render turns the stored flags into one
 * sequence if colour is enabled. That choice is a process-wide atomic, worked out on first use
 * unless SetColorEnabled has set it. The width and strip functions skip the same sequences Render
 * writes.
 */
#include "term/style.h"

#include <fmt/format.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace nolk::term {

namespace {

// -1 undecided, 0 off, 1 on.
std::atomic<int> g_color{-1};

bool decideColor() {
  const char* no = std::getenv("NO_COLOR");
  // An empty NO_COLOR counts as unset.
  if (no != nullptr && no[0] != '\0') return false;
  const char* t = std::getenv("TERM");
  if (t != nullptr && std::strcmp(t, "dumb") == 0) return false;
  return ::isatty(STDOUT_FILENO) == 1;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool ColorEnabled() {
  int v = g_color.load(std::memory_order_relaxed);
  if (v < 0) {
    v = decideColor() ? 1 : 0;
    // The answer is kept, so later changes to the environment or to standard output are not
    // noticed.
    g_color.store(v, std::memory_order_relaxed);
  }
  return v == 1;
}

void SetColorEnabled(bool on) { g_color.store(on ? 1 : 0); }

Style Style::Fg(std::string_view hex) const {
  Style s = *this;
  // Anything but "#" and six hex digits leaves the colour as it was. For "#3b82f6", v runs 3, 59
  // and so on up to 0x3b82f6.
  if (hex.size() == 7 && hex[0] == '#') {
    uint32_t v = 0;
    for (size_t i = 1; i < 7; ++i) {
      int d = hexDigit(hex[i]);
      if (d < 0) return s;
      v = v * 16 + static_cast<uint32_t>(d);
    }
    s.fg_ = v;
  }
  return s;
}

Style Style::Bold() const {
  Style s = *this;
  s.bold_ = true;
  return s;
}
Style Style::Italic() const {
  Style s = *this;
  s.italic_ = true;
  return s;
}
Style Style::Underline() const {
  Style s = *this;
  s.underline_ = true;
  return s;
}
Style Style::Pad() const {
  Style s = *this;
  s.pad_ = true;
  return s;
}

std::string Style::Render(std::string_view text) const {
  std::string out;
  out.reserve(text.size() + 32);
  if (pad_) out += ' ';
  // fg_ is tested for presence, not value, so black (#000000) still counts as a colour.
  bool any = fg_ || bold_ || italic_ || underline_;
  if (any && ColorEnabled()) {
    std::string sgr;
    auto add = [&](std::string_view p) {
      if (!sgr.empty()) sgr += ';';
      sgr += p;
    };
    if (bold_) add("1");
    if (italic_) add("3");
    if (underline_) add("4");
    if (fg_) add(fmt::format("38;2;{};{};{}", (*fg_ >> 16) & 0xff, (*fg_ >> 8) & 0xff, *fg_ & 0xff));
    // Bold #3b82f6 gives 1;38;2;59;130;246 between the bracket and the m. The padding stays
    // outside the sequence.
    out += "\x1b[";
    out += sgr;
    out += 'm';
    out += text;
    out += "\x1b[0m";
  } else {
    out += text;
  }
  if (pad_) out += ' ';
  return out;
}

size_t VisibleWidth(std::string_view s) {
  size_t w = 0;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == 0x1b && i + 1 < s.size() && s[i + 1] == '[') {
      // CSI: parameters and intermediates up to a final byte in 0x40..0x7e.
      i += 2;
      while (i < s.size() && !(s[i] >= 0x40 && s[i] <= 0x7e)) ++i;
      // Steps over the final byte; an unfinished sequence runs to the end and adds no width.
      if (i < s.size()) ++i;
      continue;
    }
    if ((c & 0xc0) != 0x80) ++w;  // count lead bytes, not continuation bytes
    ++i;
  }
  return w;
}

std::string PadRight(std::string_view s, size_t width) {
  std::string out(s);
  size_t w = VisibleWidth(s);
  // The test also keeps the unsigned subtraction from wrapping; longer text is returned uncut.
  // Bold "ab" is 10 bytes but 2 wide, so width 5 adds 3 spaces.
  if (w < width) out.append(width - w, ' ');
  return out;
}

std::string PadLeft(std::string_view s, size_t width) {
  size_t w = VisibleWidth(s);
  std::string out;
  if (w < width) out.append(width - w, ' ');
  out += s;
  return out;
}

std::string StripEscapes(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    // A lone escape byte without "[" is kept as ordinary text.
    if (s[i] == 0x1b && i + 1 < s.size() && s[i + 1] == '[') {
      i += 2;
      while (i < s.size() && !(s[i] >= 0x40 && s[i] <= 0x7e)) ++i;
      if (i < s.size()) ++i;
      continue;
    }
    out += s[i++];
  }
  return out;
}

std::string Rule(size_t n) {
  std::string out;
  // Reserves bytes, not columns, since one mark may take several bytes.
  out.reserve(n * kMarkRule.size());
  for (size_t i = 0; i < n; ++i) out += kMarkRule;
  return out;
}

std::string ProgressLine(std::string_view label, int step, int total, std::string_view item) {
  // Erasing the line does not move the cursor, so the carriage return is needed too. With no
  // newline, the next call overwrites this line.
  return fmt::format("\x1b[2K\r{} {}/{} {}", label, step, total, item);
}

}  // namespace nolk::term
