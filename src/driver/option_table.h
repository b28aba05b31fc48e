// The options of the command line, one entry each: the one place that says
// what an option is called, what follows it, which values it accepts and
// what --help says of it. The parser and the help text both read it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "driver/command_line.h"
#include "engine/param_ranges.h"

namespace polyarc::detail {

// What follows an option.
enum class OptionKind {
  flag,    // nothing
  text,    // a text that is not empty (a file name, a word)
  number,  // a number read by read_number, or one of `words`
};

// An option's value as read.
struct OptionValue {
  std::string text;      // as given
  double number = 0;     // a number's value
  uint64_t whole = 0;    // a whole number's value
  bool is_word = false;  // the text is one of the entry's words
};

struct Option {
  const char* name;      // with its dashes: "--seed"
  const char* argument;  // what follows, as --help names it ("N", "FILE"); "" for a flag
  OptionKind kind;
  // For numbers: the values taken (whole ones only within 64 bits when
  // the range is of whole numbers).
  ValueRange values;
  // Words accepted as the value, '|' between them ("pieces|circles"); for
  // a number option, instead of a number. "" when there are none.
  const char* words;
  // For a text option: whether the text is accepted; nullptr accepts any.
  bool (*accepts)(const std::string& text);
  // What the option accepts, as its refusal says it after the name: the
  // line is "polyarc: NAME RANGE (got VALUE)".
  const char* range;
  const char* help;  // what --help says, one paragraph
  void (*set)(CommandLine& line, const OptionValue& value);
};

// Every option, in the order --help lists them.
const std::vector<Option>& option_table();

// The entry named `name` (with its dashes), or nullptr.
const Option* find_option(const std::string& name);

// The --help text, made from the table.
std::string help_text();

}  // namespace polyarc::detail
