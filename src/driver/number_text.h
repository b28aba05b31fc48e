// Reading the numbers of the command line. Every option's number and every
// positional argument is read by read_number, so that one text reads the
// same everywhere.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace polyarc::detail {

// A number as written.
struct NumberText {
  double value = 0;                  // the number, rounded to a double
  bool negative = false;             // written with a '-' (and not zero)
  std::optional<uint64_t> whole;     // the magnitude, exactly, when the number is whole and fits 64 bits
};

// Reads `text` as a decimal number: an optional sign, digits with an
// optional fraction ("5", "5.", ".5", "5.25"), an optional exponent
// ("1e3", "2.5E-1"). The whole text must be the number: no blanks, no
// trailing text, no "inf", "nan" or hexadecimal. Nothing otherwise.
std::optional<NumberText> read_number(std::string_view text);

// The leading number of `text` as C's atoi takes it (leading blanks, an
// optional sign, digits; the rest ignored): that number's text, or "" when
// there are no digits.
std::string_view leading_integer(std::string_view text);

}  // namespace polyarc::detail
