// Terminal styles: a foreground colour, bold, italic, underline and
// horizontal padding, rendered as 24-bit SGR sequences or as plain text.
//
//   const nolk::term::Style okStyle = nolk::term::Style().Fg("#22c55e").Bold();
//   std::cout << okStyle.Render("Done:") << " 3 pushed\n";
//
// Colour is off when stdout is not a terminal, when NO_COLOR is non-empty or
// when TERM is "dumb"; padding blanks are kept either way.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace nolk::term {

class Style {
 public:
  constexpr Style() = default;
  // hex is "#rrggbb".
  Style Fg(std::string_view hex) const;
  Style Bold() const;
  Style Italic() const;
  Style Underline() const;
  // One blank on the left and on the right, outside the escape sequences.
  Style Pad() const;

  std::string Render(std::string_view text) const;

  bool has_fg() const { return fg_.has_value(); }
  uint32_t fg() const { return fg_.value_or(0); }
  bool bold() const { return bold_; }
  bool italic() const { return italic_; }
  bool underline() const { return underline_; }
  bool padded() const { return pad_; }

 private:
  std::optional<uint32_t> fg_;
  bool bold_ = false, italic_ = false, underline_ = false, pad_ = false;
};

// Whether styles emit escape sequences. Decided once from the environment;
// tests may force it.
bool ColorEnabled();
void SetColorEnabled(bool on);

// Columns a text takes: escape sequences count zero, each UTF-8 character one.
size_t VisibleWidth(std::string_view s);

// s followed by blanks up to width visible columns (nothing when wider).
std::string PadRight(std::string_view s, size_t width);
// Blanks then s, to width visible columns.
std::string PadLeft(std::string_view s, size_t width);

// Removes SGR escape sequences.
std::string StripEscapes(std::string_view s);

// Marks the commands print.
inline constexpr std::string_view kMarkDone = "✓";
inline constexpr std::string_view kMarkFail = "✗";
inline constexpr std::string_view kMarkActive = "●";
inline constexpr std::string_view kMarkPending = "○";
inline constexpr std::string_view kMarkNone = "—";
inline constexpr std::string_view kMarkUpdate = "↓";
inline constexpr std::string_view kMarkArrow = "→";
inline constexpr std::string_view kMarkDot = "·";
inline constexpr std::string_view kMarkBar = "│";
inline constexpr std::string_view kMarkRule = "─";

// The rule character repeated n times.
std::string Rule(size_t n);

// A progress step rewritten in place: "\x1b[2K\r%s %d/%d %s".
std::string ProgressLine(std::string_view label, int step, int total, std::string_view item);
// Clears the progress line after the last step.
inline constexpr std::string_view kClearLine = "\x1b[2K\r";

}  // namespace nolk::term
