/*
 * Checks number text by hand before converting it, so that strtod never sees a form the command
 * line does not take. read_number scans sign, digits, fraction and exponent in turn, then derives
 * the double and, where possible, the exact whole magnitude. leading_integer just cuts out a
 * prefix and converts nothing.
 */
#include "driver/number_text.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

namespace polyarc::detail {

namespace {

// The cast is needed because isdigit is undefined for negative char values other than EOF.
bool is_digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

}  // namespace

std::optional<NumberText> read_number(std::string_view text) {
  size_t i = 0;
  NumberText number;
  bool minus = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) minus = text[i++] == '-';
  const size_t int_begin = i;
  while (i < text.size() && is_digit(text[i])) ++i;
  const size_t int_end = i;
  size_t frac_begin = i, frac_end = i;
  if (i < text.size() && text[i] == '.') {
    frac_begin = ++i;
    while (i < text.size() && is_digit(text[i])) ++i;
    frac_end = i;
  }
  if (int_end == int_begin && frac_end == frac_begin) return std::nullopt;  // no digit at all
  bool exponent = false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    size_t k = i + 1;
    if (k < text.size() && (text[k] == '+' || text[k] == '-')) ++k;
    // An 'e' without digits after it, as in "5e" or "5e+", refuses the whole text.
    if (k >= text.size() || !is_digit(text[k])) return std::nullopt;
    while (k < text.size() && is_digit(text[k])) ++k;
    i = k;
    exponent = true;
  }
  if (i != text.size()) return std::nullopt;

  // strtod reads exactly this grammar the same way; the checks above keep
  // out what else it would take (blanks, "inf", hexadecimal).
  const std::string copy(text);
  number.value = std::strtod(copy.c_str(), nullptr);
  // Refuses a well-formed number too large for a double, such as "1e999".
  if (!std::isfinite(number.value)) return std::nullopt;
  number.negative = minus && number.value != 0;

  bool fraction_zero = true;
  for (size_t k = frac_begin; k < frac_end; ++k) fraction_zero = fraction_zero && text[k] == '0';
  // "5" and "5.00" are summed from their digits; "1e3" has to go through the double.
  if (!exponent && fraction_zero) {
    // Whole digits are summed exactly, beyond a double's 53 bits.
    uint64_t magnitude = 0;
    bool fits = true;
    for (size_t k = int_begin; k < int_end && fits; ++k) {
      const uint64_t digit = static_cast<uint64_t>(text[k] - '0');
      // Tests before multiplying, so nothing wraps: 18446744073709551615 passes, and one more
      // fails at its last digit.
      if (magnitude > (std::numeric_limits<uint64_t>::max() - digit) / 10) fits = false;
      else magnitude = magnitude * 10 + digit;
    }
    if (fits) number.whole = magnitude;
  } else if (std::fabs(number.value) <= 9007199254740992.0 && std::trunc(number.value) == number.value) {
    // Up to 2^53 a double holds every whole number exactly, so "1e3" gives 1000 here.
    number.whole = static_cast<uint64_t>(std::fabs(number.value));
  }
  return number;
}

std::string_view leading_integer(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  const size_t begin = i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  const size_t digits = i;
  while (i < text.size() && is_digit(text[i])) ++i;
  // "  -12ab" gives "-12", a lone "+" gives "". The result points into the caller's text.
  return i == digits ? std::string_view() : text.substr(begin, i - begin);
}

}  // namespace polyarc::detail
