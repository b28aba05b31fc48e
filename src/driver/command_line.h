// The command line: the options (before, between or after them) and the
// five positional arguments.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fit/piece_fit.h"

namespace polyarc::detail {

struct CommandLine {
  // Options.
  std::optional<uint64_t> seed;  // --seed N; the current time when absent
  bool no_view = false;          // --no-view: do not start the viewer
  std::string output = "color.jpg";  // --output FILE
  std::string svg, dxf, gcode;   // --svg/--dxf/--gcode FILE; empty = not written
  double mm_per_pixel = 0;       // --scale MM_PER_PIXEL, or 25.4 / N for --dpi N; 0: files in pixels
  bool scale_given = false, dpi_given = false;  // which of the two set it (both are refused)
  double feed = 300;             // --feed F: G-code feed rate, file units a minute
  std::optional<double> safe_z;  // --safe-z Z: G-code height of the raised tool; 5 when absent
  bool gray = false;             // --gray: a one-band picture is its own luminance
  int threshold = 128;           // --threshold N: binarization level
  bool otsu = false;             // --threshold otsu: the level from the picture's histogram
  bool invert = false;           // --invert: the light part is the figure
  bool optimal = false;          // --optimal: exact minimum instead of evolution
  bool report_optimum = false;   // --report-optimum
  bool draw_pieces = true;       // --draw pieces (default): pieces as fitted; --draw circles: arcs as circles
  bool corner_error = false;     // --corner-error: errors summed at the corner points only
  double optimum_limit = 600;    // --optimum-limit SECONDS: longest estimated optimum run
  std::optional<double> max_error;  // --max-error E: fewest pieces up to M whose optimum ISE <= E
  std::string max_error_text;    // E as given
  std::string curve;             // --curve FILE (.csv or .svg): optimum ISE of every count 2 .. M
  bool all_outlines = false;     // --outlines all: every closed outline; largest (default): the largest only
  std::optional<uint32_t> min_pixels;  // --min-pixels N: smaller outlines are dropped; none: the figure's default
  bool filled = false;           // --figure filled: trace the boundaries of a filled figure instead of thinning
  std::optional<double> tolerance;  // --tolerance D: fewest pieces keeping every outline pixel within D px
  std::string tolerance_text;    // D as given
  bool help = false;             // --help
  bool version = false;          // --version

  // Positional arguments.
  int32_t M = 0;                 // vertices and pieces, >= 1
  std::string M_text;            // M as the messages give it; digits above
                                 // the 32-bit range (M is then INT32_MAX)
  std::string picture;           // path of the input picture
  int32_t generations = 0;       // >= 0
  int32_t population_size = 0;   // even, >= 2
  FitnessMode mode = kClosedFormArcs;
};

// Outcome of reading the command line: the refusal message (no trailing
// newline) when `ok` is false: one line naming the argument, its value and
// its range, or, for a refused option or a sixth argument, a line and then
// the usage line.
struct ParseResult {
  bool ok = false;
  CommandLine line;
  std::string message;
};

// Reads a positional number as the C library's decimal conversion does
// (leading blanks, an optional sign, digits; trailing text ignored; no
// digits gives 0), but yields nothing when the value does not fit a signed
// 32-bit integer.
std::optional<int32_t> parse_decimal(const std::string& text);

// Parses the options of option_table() and the five positional arguments,
// and checks the ranges that do not depend on the picture. Options may come
// anywhere; "--" ends them. An option with a value may be given more than
// once only with the same value (the same number, or the same text); two
// different values are refused, naming both. An option begins with "--"; a word with one
// dash ("-x", "-1") is positional. A sixth positional argument is refused. --help and --version
// succeed without positionals.
ParseResult parse_command_line(const std::vector<std::string>& args);

// What a --curve file name asks for: 1 for numbers (ends in .csv), 2 for a
// plot (.svg), in any case of letters; 0 for neither.
int curve_file_kind(const std::string& path);

// The usage line, without a trailing newline.
std::string usage_line();

}  // namespace polyarc::detail
