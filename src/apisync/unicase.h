// Go's Unicode rules for the names of a service package: which runes are
// letters, decimal digits and upper-case letters, and Go's simple case
// mappings, from tables generated out of Go's unicode package.
//
//   bool exported = apisync::IsUpper(firstRune);    // "Ärger" yes, "ǅx" no
#pragma once

#include <string>
#include <string_view>

namespace nolk::apisync {

bool IsLetter(char32_t r);  // unicode.IsLetter
bool IsDigit(char32_t r);   // unicode.IsDigit (Nd)
bool IsUpper(char32_t r);   // unicode.IsUpper (Lu; title-case letters are not)

char32_t ToUpper(char32_t r);  // unicode.ToUpper
char32_t ToLower(char32_t r);  // unicode.ToLower
char32_t ToTitle(char32_t r);  // unicode.ToTitle

}  // namespace nolk::apisync
