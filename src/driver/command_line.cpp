#include "driver/command_line.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

std::optional<int32_t> parse_decimal(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int64_t value = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > int64_t{1} << 32) return std::nullopt;
  }
  if (negative) value = -value;
  if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
    return std::nullopt;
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

}  // namespace

ParseResult parse_command_line(const std::vector<std::string>& args) {
  CommandLine line;
  std::vector<std::string> positionals;
  size_t i = 0;
  auto next_value = [&](std::string& out) -> bool {
    if (i + 1 >= args.size()) return false;
    out = args[++i];
    return true;
  };
  for (; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--") {
      ++i;
      break;
    }
    if (a.size() < 2 || a[0] != '-' || a[1] != '-') break;  // first positional
    std::string name = a, inline_value;
    bool has_inline = false;
    if (size_t eq = a.find('='); eq != std::string::npos) {
      name = a.substr(0, eq);
      inline_value = a.substr(eq + 1);
      has_inline = true;
    }
    auto take = [&](std::string& out) -> bool {
      if (has_inline) {
        out = inline_value;
        return true;
      }
      return next_value(out);
    };
    auto flag = [&](bool& out) -> bool {
      if (has_inline) return false;
      out = true;
      return true;
    };
    bool ok = true;
    if (name == "--help") ok = flag(line.help);
    else if (name == "--version") ok = flag(line.version);
    else if (name == "--no-view") ok = flag(line.no_view);
    else if (name == "--optimal") ok = flag(line.optimal);
    else if (name == "--report-optimum") ok = flag(line.report_optimum);
    else if (name == "--corner-error") ok = flag(line.corner_error);
    else if (name == "--output") ok = take(line.output) && !line.output.empty();
    else if (name == "--svg") ok = take(line.svg) && !line.svg.empty();
    else if (name == "--dxf") ok = take(line.dxf) && !line.dxf.empty();
    else if (name == "--gcode") ok = take(line.gcode) && !line.gcode.empty();
    else if (name == "--draw") {
      std::string text;
      ok = take(text);
      if (ok) {
        if (text != "pieces" && text != "circles")
          return refuse_option("polyarc: --draw takes pieces or circles (got " + text + ")");
        line.draw_pieces = text == "pieces";
      }
    } else if (name == "--seed") {
      std::string text;
      ok = take(text);
      if (ok) {
        char* end = nullptr;
        errno = 0;
        unsigned long long v = std::strtoull(text.c_str(), &end, 10);
        if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0])) || *end != '\0' || errno == ERANGE)
          return refuse_option("polyarc: --seed needs a whole number from 0 to 18446744073709551615 (got " + text + ")");
        line.seed = v;
      }
    } else if (name == "--optimum-limit") {
      std::string text;
      ok = take(text);
      if (ok) {
        char* end = nullptr;
        const double v = std::strtod(text.c_str(), &end);
        if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0])) || *end != '\0' || !std::isfinite(v) ||
            !(v > 0))
          return refuse_option("polyarc: --optimum-limit needs a number of seconds above 0 (got " + text + ")");
        line.optimum_limit = v;
      }
    } else if (name == "--max-error") {
      std::string text;
      ok = take(text);
      if (ok) {
        char* end = nullptr;
        const double v = std::strtod(text.c_str(), &end);
        if (text.empty() || !(std::isdigit(static_cast<unsigned char>(text[0])) || text[0] == '.') || *end != '\0' ||
            !std::isfinite(v) || v < 0)
          return refuse_option("polyarc: --max-error needs a number of 0 or more (got " + text + ")");
        line.max_error = v;
        line.max_error_text = text;
      }
    } else if (name == "--curve") {
      ok = take(line.curve);
      if (ok && !curve_file_kind(line.curve))
        return refuse_option("polyarc: --curve needs a file name ending in .csv or .svg (got " + line.curve + ")");
    } else {
      return refuse_option("polyarc: unknown option " + a);
    }
    if (!ok) return refuse_option("polyarc: option " + name + (has_inline ? " takes no value" : " needs a value"));
  }
  if (line.help || line.version) {
    ParseResult result;
    result.ok = true;
    result.line = line;
    return result;
  }
  for (; i < args.size(); ++i) positionals.push_back(args[i]);
  if (positionals.size() < 5) return refuse(usage_line());

  auto number = [&](size_t k) { return parse_decimal(positionals[k]); };
  std::optional<int32_t> m = number(0), generations = number(2), population = number(3), mode = number(4);
  // An M above the 32-bit range is as much too large as any M above the
  // picture's point count, and refused with the same line once that is known.
  if (std::string above = number_above_range(positionals[0]); !above.empty()) {
    m = std::numeric_limits<int32_t>::max();
    line.M_text = above;
  }
  if (!m || *m < 1) return refuse(range_message("M", "at least 1", m ? std::to_string(*m) : positionals[0]));
  if (!generations || *generations < 0)
    return refuse(range_message("GENERATIONS", "between 0 and 2147483647",
                                generations ? std::to_string(*generations) : positionals[2]));
  if (!population || *population < 2 || *population % 2 != 0)
    return refuse(range_message("POPULATION", "an even number between 2 and 2147483646",
                                population ? std::to_string(*population) : positionals[3]));
  if (!mode || (*mode != 0 && *mode != 1))
    return refuse(range_message("MODE", "0 or 1", mode ? std::to_string(*mode) : positionals[4]));
  if ((line.max_error || !line.curve.empty()) && *m < 2)
    return refuse(range_message("M", "at least 2 for " + std::string(line.max_error ? "--max-error" : "--curve"),
                                std::to_string(*m)));
  line.M = *m;
  if (line.M_text.empty()) line.M_text = std::to_string(line.M);
  line.picture = positionals[1];
  line.generations = *generations;
  line.population_size = *population;
  line.mode = *mode;
  ParseResult result;
  result.ok = true;
  result.line = line;
  return result;
}
