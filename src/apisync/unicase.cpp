#include "apisync/unicase.h"

#include <algorithm>
#include <iterator>

#include "errors/utf8.h"

namespace nolk::apisync {
namespace {

struct Range {
  char32_t lo, hi;
};

constexpr int kUpperLower = 0x110000;  // unicode.UpperLower

struct CaseRange {
  char32_t lo, hi;
  int delta[3];  // to upper, to lower, to title
};

#include "apisync/unicase.inc"

template <size_t N>
bool in(const Range (&table)[N], char32_t r) {
  auto it = std::upper_bound(std::begin(table), std::end(table), r,
                             [](char32_t v, const Range& x) { return v < x.lo; });
  return it != std::begin(table) && r <= std::prev(it)->hi;
}

// Go's unicode.to: which is 0 (upper), 1 (lower) or 2 (title).
char32_t to(int which, char32_t r) {
  auto it = std::upper_bound(std::begin(kCase), std::end(kCase), r,
                             [](char32_t v, const CaseRange& x) { return v < x.lo; });
  if (it == std::begin(kCase)) return r;
  const CaseRange& c = *std::prev(it);
  if (r > c.hi) return r;
  int d = c.delta[which];
  // In an alternating sequence, upper case stands at even offsets from lo.
  if (d == kUpperLower) return c.lo + (((r - c.lo) & ~char32_t(1)) | char32_t(which & 1));
  return static_cast<char32_t>(static_cast<int>(r) + d);
}

}  // namespace

bool IsLetter(char32_t r) { return in(kLetter, r); }
bool IsDigit(char32_t r) { return in(kDigit, r); }
bool IsUpper(char32_t r) { return in(kUpper, r); }
char32_t ToUpper(char32_t r) { return to(0, r); }
char32_t ToLower(char32_t r) { return to(1, r); }
char32_t ToTitle(char32_t r) { return to(2, r); }

}  // namespace nolk::apisync
