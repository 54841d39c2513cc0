/*
 * Checks how styles turn text into escape sequences, padding and plain text, and how widths are
 * measured on the result. Colour output is a process-wide switch, so tests that render set it
 * first through a guard object. Expected strings are spelled out in full, which ties the tests to
 * the palette's colours and to the order of the SGR parameters.
 */
#include "term/style.h"

#include <gtest/gtest.h>

#include "term/palette.h"

namespace nolk::term {
namespace {

// Sets the colour switch for one scope and leaves it off afterwards, whatever it was before.
struct ColorGuard {
  explicit ColorGuard(bool on) { SetColorEnabled(on); }
  ~ColorGuard() { SetColorEnabled(false); }
};

TEST(Style, PlainWhenColourOffKeepsPadding) {
  ColorGuard g(false);
  EXPECT_EQ(successStyle.Render("Done:"), "Done:");
  EXPECT_EQ(repoNameStyle.Render("core"), " core ");
  EXPECT_EQ(cellStyle.Render("x"), " x ");
}

TEST(Style, TrueColourSequences) {
  ColorGuard g(true);
  // #22c55e splits into the bytes 34, 197 and 94; the 1 for bold comes before the colour.
  EXPECT_EQ(successStyle.Render("ok"), "\x1b[1;38;2;34;197;94mok\x1b[0m");
  EXPECT_EQ(dimStyle.Render("x"), "\x1b[38;2;107;114;128mx\x1b[0m");
  EXPECT_EQ(defaultStyle.Render("d"), "\x1b[3;38;2;107;114;128md\x1b[0m");
  EXPECT_EQ(linkStyle.Render("u"), "\x1b[4;38;2;59;130;246mu\x1b[0m");
  // Padding stays outside the escapes; a style without properties emits none.
  EXPECT_EQ(headerStyle.Render("Repo"), " \x1b[1;38;2;59;130;246mRepo\x1b[0m ");
  EXPECT_EQ(cellStyle.Render("x"), " x ");
}

TEST(Style, VisibleWidthIgnoresEscapesAndCountsCharacters) {
  ColorGuard g(true);
  struct Case { std::string in; size_t want; } cases[] = {
      {"", 0},
      {"abc", 3},
      {"✓ done", 6},
      {repoNameStyle.Render("core"), 6},
      {headerStyle.Render("Repo") + dirtyStyle.Render("2"), 9},
      {"\x1b[2K\rx", 2},  // the carriage return is a byte; only CSI counts zero
  };
  // Padding counts: the header cell takes 1+4+1 columns and the dirty cell 1+1+1, 9 together.
  for (const auto& c : cases) EXPECT_EQ(VisibleWidth(c.in), c.want) << StripEscapes(c.in);
}

TEST(Style, PaddingByVisibleWidth) {
  ColorGuard g(true);
  std::string cell = repoNameStyle.Render("ab");
  // The rendered cell already takes 4 columns, so 4 blanks bring it to 8.
  EXPECT_EQ(StripEscapes(PadRight(cell, 8)), " ab     ");
  EXPECT_EQ(StripEscapes(PadLeft(cell, 8)), "     ab ");
  EXPECT_EQ(PadRight("toolong", 3), "toolong");
}

TEST(Palette, CountsOfTheTable) {
  // Spot checks of the table's properties: padded styles and italic/underline.
  EXPECT_TRUE(headerStyle.padded() && headerStyle.bold());
  EXPECT_TRUE(aheadStyle.padded() && !aheadStyle.bold());
  EXPECT_FALSE(successStyle.padded());
  EXPECT_FALSE(cellStyle.has_fg());
  EXPECT_EQ(phpFrankenPHPStyle.fg(), 0x6366f1u);
  EXPECT_EQ(prNumberStyle.fg(), 0xa855f7u);
  EXPECT_TRUE(defaultStyle.italic());
  EXPECT_TRUE(linkStyle.underline());
}

TEST(Marks, ProgressAndRule) {
  EXPECT_EQ(ProgressLine("Fetching", 2, 5, "core"), "\x1b[2K\rFetching 2/5 core");
  EXPECT_EQ(Rule(3), "───");
  // The rule character is three bytes in UTF-8, so 120 bytes must measure as 40 columns.
  EXPECT_EQ(VisibleWidth(Rule(40)), 40u);
}

}  // namespace
}  // namespace nolk::term
