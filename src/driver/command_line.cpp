#include "driver/command_line.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <map>
#include <string_view>

#include "driver/number_text.h"
#include "driver/option_table.h"

namespace polyarc::detail {

std::optional<int32_t> parse_decimal(const std::string& text) {
  const std::string_view lead = leading_integer(text);
  if (lead.empty()) return 0;
  const std::optional<NumberText> number = read_number(lead);
  if (!number || !number->whole || *number->whole > uint64_t{1} << 31) return std::nullopt;
  const int64_t value = number->negative ? -static_cast<int64_t>(*number->whole) : static_cast<int64_t>(*number->whole);
  if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max()) return std::nullopt;
  return static_cast<int32_t>(value);
}

int curve_file_kind(const std::string& path) {
  const auto ends_with = [&](const char* tail) {
    const std::string t = tail;
    if (path.size() <= t.size()) return false;
    for (size_t k = 0; k < t.size(); ++k)
      if (std::tolower(static_cast<unsigned char>(path[path.size() - t.size() + k])) != t[k]) return false;
    return true;
  };
  return ends_with(".csv") ? 1 : ends_with(".svg") ? 2 : 0;
}

std::string usage_line() {
  return "usage: polyarc [OPTIONS] M PICTURE GENERATIONS POPULATION MODE (polyarc --help for more)";
}

namespace {

ParseResult refuse(std::string message) {
  ParseResult result;
  result.message = std::move(message);
  return result;
}

// A refusal of the options: the message, then the usage line.
ParseResult refuse_option(const std::string& message) { return refuse(message + "\n" + usage_line()); }

// The digits of the leading number of `text` (read as parse_decimal reads
// it) when it is positive and above the 32-bit range, else "".
std::string number_above_range(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    if (text[i] == '-') return "";
    ++i;
  }
  while (i + 1 < text.size() && text[i] == '0' && std::isdigit(static_cast<unsigned char>(text[i + 1]))) ++i;
  size_t end = i;
  while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
  const std::string digits = text.substr(i, end - i);
  const std::string most = std::to_string(std::numeric_limits<int32_t>::max());
  const bool above = digits.size() > most.size() || (digits.size() == most.size() && digits > most);
  return above ? digits : "";
}

std::string range_message(const std::string& name, const std::string& range, const std::string& got) {
  return "polyarc: " + name + " must be " + range + " (got " + got + ")";
}

// Whether `arg` is an option: it begins with "--". The program has no
// one-dash options, so a word such as "-x" or "-1" is positional, as it
// always was.
bool is_option(const std::string& arg) { return arg.size() >= 2 && arg[0] == '-' && arg[1] == '-'; }

// The number of single-character edits that turn `a` into `b`.
size_t edit_distance(const std::string& a, const std::string& b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// The refusal of an unknown option, with the nearest name when a slip of
// a letter or two explains it.
ParseResult refuse_unknown(const std::string& arg, const std::string& name) {
  const Option* nearest = nullptr;
  size_t best = 3;
  for (const Option& option : option_table()) {
    const size_t d = edit_distance(name, option.name);
    if (d < best) {
      best = d;
      nearest = &option;
    }
  }
  std::string message = "polyarc: unknown option " + arg;
  if (nearest) message += std::string(" (did you mean ") + nearest->name + "?)";
  return refuse_option(message);
}

// Whether `text` is one of the '|'-separated `words`.
bool is_one_of(const std::string& text, std::string_view words) {
  while (!words.empty()) {
    const size_t bar = words.find('|');
    if (words.substr(0, bar) == text) return true;
    if (bar == std::string_view::npos) break;
    words.remove_prefix(bar + 1);
  }
  return false;
}

// Reads the value of `option` from `text` into `value`; false when the entry
// does not accept it.
bool read_value(const Option& option, const std::string& text, OptionValue& value) {
  value.text = text;
  value.is_word = *option.words && is_one_of(text, option.words);
  switch (option.kind) {
    case OptionKind::flag:
      return false;
    case OptionKind::text:
      if (text.empty()) return false;
      if (*option.words && !value.is_word) return false;
      return !option.accepts || option.accepts(text);
    case OptionKind::number: {
      if (value.is_word) return true;
      const std::optional<NumberText> number = read_number(text);
      if (!number) return false;
      if (option.values.whole && (!number->whole || number->negative)) return false;
      if (!option.values.holds(number->value)) return false;
      value.number = number->value;
      value.whole = number->whole.value_or(0);
      return true;
    }
  }
  return false;
}

// Whether two values of `option` ask for the same thing: the same number,
// or the same text.
bool same_value(const Option& option, const OptionValue& a, const OptionValue& b) {
  if (option.kind == OptionKind::number && !a.is_word && !b.is_word)
    return option.values.whole ? a.whole == b.whole : a.number == b.number;
  return a.text == b.text;
}

}  // namespace

ParseResult parse_command_line(const std::vector<std::string>& args) {
  CommandLine line;
  std::vector<std::string> positionals;
  std::map<std::string, OptionValue> given;  // the first value of each option given
  bool options_ended = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (options_ended || !is_option(arg)) {
      positionals.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_ended = true;
      continue;
    }
    const size_t eq = arg.rfind("--", 0) == 0 ? arg.find('=') : std::string::npos;
    const std::string name = arg.substr(0, eq);
    const Option* option = find_option(name);
    if (!option) return refuse_unknown(arg, name);
    OptionValue value;
    if (option->kind == OptionKind::flag) {
      if (eq != std::string::npos) return refuse_option("polyarc: option " + name + " takes no value");
    } else {
      std::string text;
      if (eq != std::string::npos) {
        text = arg.substr(eq + 1);
      } else if (i + 1 < args.size()) {
        text = args[++i];
      } else {
        return refuse_option("polyarc: option " + name + " needs a value");
      }
      if (text.empty()) return refuse_option("polyarc: option " + name + " needs a value");
      if (!read_value(*option, text, value))
        return refuse_option("polyarc: " + name + " " + option->range + " (got " + text + ")");
      // An option given again must ask for the same thing: of two files or
      // two levels, neither may be dropped without a word.
      if (const auto earlier = given.find(option->name); earlier != given.end()) {
        if (!same_value(*option, earlier->second, value))
          return refuse_option("polyarc: " + name + " is given twice, as " + earlier->second.text + " and as " +
                               text + "; give it once");
      } else {
        given.emplace(option->name, value);
      }
    }
    option->set(line, value);
  }
  if (line.scale_given && line.dpi_given)
    return refuse_option("polyarc: --scale and --dpi both give the size of a pixel; give one of them");
  if (line.help || line.version) {
    ParseResult result;
    result.ok = true;
    result.line = line;
    return result;
  }
  if (positionals.size() < 5) return refuse(usage_line());
  if (positionals.size() > 5) {
    std::string message = "polyarc: one argument too many: \"" + positionals[5] +
                          "\" (five are taken: M PICTURE GENERATIONS POPULATION MODE; an option needs its two "
                          "dashes, a name with blanks its quotes)";
    for (const std::string& p : positionals)
      if (p.size() > 1 && p[0] == '-') {
        message += "; \"" + p + "\" was taken as an argument";
        break;
      }
    return refuse_option(message);
  }

  auto number = [&](size_t k) { return parse_decimal(positionals[k]); };
  std::optional<int32_t> m = number(0), generations = number(2), population = number(3), mode = number(4);
  // An M above the 32-bit range is as much too large as any M above the
  // picture's point count, and refused with the same line once that is known.
  if (std::string above = number_above_range(positionals[0]); !above.empty()) {
    m = std::numeric_limits<int32_t>::max();
    line.M_text = above;
  }
  if (!m || !kPiecesRange.holds(*m))
    return refuse(range_message("M", "at least 1", m ? std::to_string(*m) : positionals[0]));
  if (!generations || !kGenerationsRange.holds(*generations))
    return refuse(range_message("GENERATIONS", "between 0 and 2147483647",
                                generations ? std::to_string(*generations) : positionals[2]));
  if (!population || !kPopulationRange.holds(*population))
    return refuse(range_message("POPULATION", "an even number between 2 and 2147483646",
                                population ? std::to_string(*population) : positionals[3]));
  if (!mode || !kModeRange.holds(*mode))
    return refuse(range_message("MODE", "0 or 1", mode ? std::to_string(*mode) : positionals[4]));
  if ((line.max_error || !line.curve.empty()) && !kEveryCountPiecesRange.holds(*m))
    return refuse(range_message("M", "at least 2 for " + std::string(line.max_error ? "--max-error" : "--curve"),
                                std::to_string(*m)));
  line.M = *m;
  if (line.M_text.empty()) line.M_text = std::to_string(line.M);
  line.picture = positionals[1];
  line.generations = *generations;
  line.population_size = *population;
  line.mode = static_cast<FitnessMode>(*mode);
  ParseResult result;
  result.ok = true;
  result.line = line;
  return result;
}

}  // namespace polyarc::detail
