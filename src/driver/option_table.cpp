/*
 * Holds the command line's options as data and answers from that data: find_option looks an entry
 * up by its name, and help_text lays out the same entries for --help. An entry carries the checks
 * on its value (kind, range, words, a test of the text) together with a setter that stores the
 * value in CommandLine. The setters check nothing themselves, so a value has to pass its entry's
 * checks before `set` is called. A new entry is found and listed with no other change here, but
 * the usage lines, the five arguments and the exit statuses are fixed text in help_text.
 */
#include "driver/option_table.h"

#include <cmath>
#include <limits>
#include <sstream>

#include "render/vector_output.h"

namespace polyarc::detail {

namespace {


// The test --curve puts on its file name; curve_file_kind gives 0 for a name it does not know.
// Asking it, rather than comparing endings here, keeps a single definition of which endings count.
bool names_csv_or_svg(const std::string& text) { return curve_file_kind(text) != 0; }

// A flag's entry.
Option flag(const char* name, const char* help, void (*set)(CommandLine&, const OptionValue&)) {
  // The empty argument name makes help_text print the option's name alone. The values, words and
  // test stay empty because there is no value to check, and the setters of flags ignore the
  // OptionValue they are given.
  return {name, "", OptionKind::flag, {}, "", nullptr, "takes no value", help, set};
}

// A file name's entry.
Option file(const char* name, const char* help, void (*set)(CommandLine&, const OptionValue&)) {
  // Has neither words nor a test, so any text that is not empty is accepted as the name. An option
  // that restricts its file name, as --curve does, needs a full entry instead.
  return {name, "FILE", OptionKind::text, {}, "", nullptr, "needs a file name", help, set};
}

// The order here is the order of --help. The setters capture nothing, which is what lets a lambda
// convert to the plain function pointer in Option. They rely on checks made beforehand:
// --min-pixels narrows to 32 bits, so 4294967296 would be stored as 0, and --dpi divides by its
// value. An option with two words compares with one of them and takes anything else as the other,
// so a third word needs a change in the setter as well as in `words`. Each range text repeats its
// limits by hand and has to change with them.
const std::vector<Option> kOptions = {
    {"--seed", "N", OptionKind::number, {0, kNoLimit, false, true}, "", nullptr,
     "needs a whole number from 0 to 18446744073709551615",
     "seed the random generator with N instead of the current time: the same seed and arguments give the same "
     "output and files",
     [](CommandLine& l, const OptionValue& v) { l.seed = v.whole; }},
    flag("--no-view", "do not start the viewer 'visor' (batch use)",
         [](CommandLine& l, const OptionValue&) { l.no_view = true; }),
    file("--output", "write the picture to FILE instead of color.jpg",
         [](CommandLine& l, const OptionValue& v) { l.output = v.text; }),
    file("--svg", "write the pieces as SVG paths, lines and true arcs (x = col, y = row downward, pixels)",
         [](CommandLine& l, const OptionValue& v) { l.svg = v.text; }),
    file("--dxf", "write the pieces as DXF LINE and ARC entities (y upward: y = rows - 1 - row; "
         "$INSUNITS 0, no unit, unless --scale or --dpi)",
         [](CommandLine& l, const OptionValue& v) { l.dxf = v.text; }),
    file("--gcode", "write the pieces as G-code: G01 lines, G02/G03 arcs with I/J centre offsets (y upward, "
         "units are pixels unless --scale or --dpi)",
         [](CommandLine& l, const OptionValue& v) { l.gcode = v.text; }),
    {"--scale", "MM_PER_PIXEL", OptionKind::number, {kLeastMmPerPixel, kMostMmPerPixel}, "", nullptr,
     "needs a number of millimetres from 0.0001 to 1000000",
     "write the vector files in millimetres, a pixel MM_PER_PIXEL mm wide: SVG width and height in mm, DXF "
     "$INSUNITS 4, G-code G21 with the tool raised and lowered around each outline. From 0.0001 to 1000000: "
     "every number is written with 4 decimals, which keep their meaning within these sizes",
     [](CommandLine& l, const OptionValue& v) {
       // --scale and --dpi store into the same field, so the one set last decides its value.
       l.mm_per_pixel = v.number;
       // Kept apart from dpi_given because mm_per_pixel alone does not tell which of the two
       // options was given, or whether both were.
       l.scale_given = true;
     }},
    {"--dpi", "N", OptionKind::number, {2.54e-5, 2.54e5}, "", nullptr,
     "needs a number from 0.0000254 to 254000 (a pixel of 1000000 to 0.0001 mm)",
     "the same as --scale 25.4/N: the picture was scanned at N dots an inch (0.0000254 to 254000)",
     [](CommandLine& l, const OptionValue& v) {
       // An inch is 25.4 mm, so 300 dots an inch give about 0.0847 mm a pixel. The division turns
       // the range round: the largest N, 254000, gives the smallest pixel, 0.0001 mm, and the
       // smallest N, 0.0000254, gives 1000000 mm. These are the limits that --scale names, so a
       // change to one range calls for a change to the other.
       l.mm_per_pixel = 25.4 / v.number;
       l.dpi_given = true;
     }},
    {"--feed", "F", OptionKind::number, {kLeastMachineNumber, kMostMachineNumber}, "", nullptr,
     "needs a number from 0.0001 to 1000000",
     "G-code feed rate in file units (mm, or pixels) a minute, set on the first cutting move (default 300; "
     "0.0001 to 1000000)",
     [](CommandLine& l, const OptionValue& v) { l.feed = v.number; }},
    {"--safe-z", "Z", OptionKind::number, {kLeastMachineNumber, kMostMachineNumber}, "", nullptr,
     "needs a number from 0.0001 to 1000000",
     "G-code height, in file units, to which the tool is raised for the rapid G00 move to each outline; it cuts "
     "at Z0 (default 5; 0.0001 to 1000000). Several outlines, --scale and --dpi always raise the tool; with one outline in pixels "
     "this option asks for it",
     [](CommandLine& l, const OptionValue& v) { l.safe_z = v.number; }},
    flag("--gray", "read a one-band picture (PGM, PBM, or a gray or bilevel PNG, TIFF, JPEG, Sun raster or SGI "
         "file) as its own luminance; a three-band picture (any BMP, GIF or WebP among them) is read as without it",
         [](CommandLine& l, const OptionValue&) { l.gray = true; }),
    {"--threshold", "N|otsu", OptionKind::number, kThresholdRange, "otsu", nullptr,
     "needs a whole number from 0 to 255, or otsu",
     "binarize the luminance at N: a pixel above N is ground, the others figure (default 128); otsu picks the "
     "level that best separates the picture's two classes of gray (Otsu's method) and prints it on standard error",
     [](CommandLine& l, const OptionValue& v) {
       // Assigned for a number as well as for the word, so a number switches otsu off again if it
       // was on.
       l.otsu = v.is_word;
       // With the word there is no number to store, and `threshold` keeps what it held. The cast
       // loses nothing for a value within 0 to 255.
       if (!v.is_word) l.threshold = static_cast<int>(v.whole);
     }},
    flag("--invert", "take the light part of the picture as the figure: light lines on a dark ground",
         [](CommandLine& l, const OptionValue&) { l.invert = true; }),
    flag("--optimal", "choose the vertices by the exact minimum of the error instead of the genetic search "
         "(GENERATIONS and POPULATION are checked but not used); its cost grows at most with L^3 x M for L "
         "corner points",
         [](CommandLine& l, const OptionValue&) { l.optimal = true; }),
    flag("--report-optimum", "after the genetic run, print the exact optimum and the ratio of the genetic result "
         "to it",
         [](CommandLine& l, const OptionValue&) { l.report_optimum = true; }),
    {"--draw", "pieces|circles", OptionKind::text, {}, "pieces|circles", nullptr,
     "takes pieces or circles",
     "pieces (the default): draw each piece as fitted, a straight piece from vertex to vertex, an arc only between "
     "its vertices on the side of the outline, about the centre the vector files use; circles: every arc as its "
     "whole circle, a straight piece only where it goes down the picture",
     [](CommandLine& l, const OptionValue& v) { l.draw_pieces = v.text == "pieces"; }},
    flag("--corner-error", "sum each piece's error at the corner points only, not at every pixel of the outline "
         "between its vertices (arcs may then bulge freely over straight runs); no max deviation line",
         [](CommandLine& l, const OptionValue&) { l.corner_error = true; }),
    {"--optimum-limit", "SECONDS", OptionKind::number, kTimeLimitRange, "", nullptr,
     "needs a number of seconds above 0",
     "longest time --optimal, --report-optimum, --max-error, --curve and --tolerance may take (default 600). Their memory and "
     "time are estimated before any work; a run over the memory budget or this limit is refused at once "
     "(status 2). An estimate over three seconds is printed, and progress every second on standard error",
     [](CommandLine& l, const OptionValue& v) { l.optimum_limit = v.number; }},
    {"--max-error", "E", OptionKind::number, kMaxErrorRange, "", nullptr,
     "needs a number of 0 or more",
     "go on with the fewest pieces m = 2 .. M whose exact optimum has ISE <= E, as --optimal with m; prints "
     "\"fewest pieces for ISE <= E: m\" before the ISE line. When no m up to M reaches E, it says so on standard "
     "error and goes on with M (status 0)",
     [](CommandLine& l, const OptionValue& v) {
       l.max_error = v.number;
       // The text is kept beside the double because the spelling cannot be recovered from it:
       // "1e3" and "1000" give the same number.
       l.max_error_text = v.text;
     }},
    {"--curve", "FILE", OptionKind::text, {}, "", names_csv_or_svg,
     "needs a file name ending in .csv or .svg",
     "write the exact optimum's ISE of every count m = 2 .. M: FILE ending in .csv gets the numbers (m, ISE, the "
     "vertices as pairs of x and y), .svg a plot of ISE against m on a log axis",
     [](CommandLine& l, const OptionValue& v) { l.curve = v.text; }},
    {"--outlines", "all|largest", OptionKind::text, {}, "all|largest", nullptr,
     "takes all or largest",
     "largest (the default): approximate the largest outline only (under --tolerance every corner of its walk "
     "can be a vertex, its last one too); all: every closed outline, each loop of the "
     "skeleton (or, with --figure filled, every boundary), sharing the M pieces with at least two each (one for "
     "an outline of one corner point); M then runs from the sum of those to the outlines' corner points",
     [](CommandLine& l, const OptionValue& v) { l.all_outlines = v.text == "all"; }},
    {"--min-pixels", "N", OptionKind::number, kMinPixelsRange, "", nullptr,
     "needs a whole number from 0 to 4294967295",
     "drop the small outlines, with --outlines all or --figure filled: of a stroke, the loops of fewer than N "
     "pixels (default 16); of a filled figure, the boundaries round fewer than N pixels, a dark "
     "region's with its holes counted in, a hole's own (default 3: specks and holes of one or two pixels go, "
     "the dots of i and j and the periods of small text stay)",
     [](CommandLine& l, const OptionValue& v) { l.min_pixels = static_cast<uint32_t>(v.whole); }},
    {"--figure", "stroke|filled", OptionKind::text, {}, "stroke|filled", nullptr,
     "takes stroke or filled",
     "stroke (the default): the figure is a line, thinned to its skeleton; filled: the figure is a filled dark "
     "region, not thinned: its outlines are the boundaries of its dark regions and of their holes (dark pixels "
     "8-connected, holes 4-connected), each along the pixel edges between dark and light; without --outlines "
     "all only the longest boundary. The SVG is then filled, so that it stands in for the picture",
     [](CommandLine& l, const OptionValue& v) { l.filled = v.text == "filled"; }},
    {"--tolerance", "D", OptionKind::number, kToleranceRange, "", nullptr,
     "needs a number of pixels above 0",
     "go on with the fewest pieces in total within D pixels (millimetres with --scale or --dpi) of the outline "
     "both ways: every outline pixel within D of its piece and every point of a piece within D of the outline "
     "between its vertices. A piece is a line wherever a line is within D, else the arc as the error fits it; "
     "among equal counts the fewest arcs, then the least ISE. Estimated first and bounded by --optimum-limit; "
     "prints \"fewest pieces within D px: n\" (\"D mm\" in millimetres) before the ISE line. M, GENERATIONS and POPULATION are read but not used; not with --max-error or "
     "--curve",
     [](CommandLine& l, const OptionValue& v) {
       // Stored as typed, with no conversion: the value is in pixels or in millimetres depending
       // on --scale or --dpi, which may come later on the command line.
       l.tolerance = v.number;
       l.tolerance_text = v.text;
     }},
    flag("--help", "show this text", [](CommandLine& l, const OptionValue&) { l.help = true; }),
    flag("--version", "show the version", [](CommandLine& l, const OptionValue&) { l.version = true; }),
};

// `text` broken into lines of at most `width` characters, each after
// `indent` blanks except the first, which continues a line of `first`
// characters.
std::string wrapped(const std::string& text, size_t indent, size_t first, size_t width) {
  // Reading by words drops the spacing of `text`: runs of blanks and any line breaks in it become
  // single blanks or new breaks.
  std::istringstream words(text);
  std::string out, word;
  size_t column = first;
  // True at the start of each line, the first included, although `column` already counts the
  // characters before it. It keeps a blank from being put before the first word.
  bool line_empty = true;
  while (words >> word) {
    // The 1 is the blank before the word. With a width of 79 and 70 columns used, a word of 8
    // characters still fits exactly and one of 9 moves to the next line. A word too long for any
    // line is not split: it gets a line to itself and runs past the width, and the test of
    // line_empty keeps an empty line from being put before it.
    if (!line_empty && column + 1 + word.size() > width) {
      out += "\n" + std::string(indent, ' ');
      column = indent;
      line_empty = true;
    }
    if (!line_empty) {
      out += ' ';
      ++column;
    }
    out += word;
    column += word.size();
    line_empty = false;
  }
  // The line break is added even when `text` has no words, so the next entry always starts on a
  // new line.
  return out + "\n";
}

}  // namespace

// The table is filled during static initialization, so the static initializers of other source
// files must not count on its entries. The reference stays valid afterwards, since the vector is
// const and never grows.
const std::vector<Option>& option_table() { return kOptions; }

// Only the full name matches: "--out" does not find --output, and "--seed=7" finds nothing until
// the caller has cut it at the '='. The pointer is to the table's own entry and must not be freed.
const Option* find_option(const std::string& name) {
  // A linear search in table order; of two entries with the same name, the later one would never
  // be found.
  for (const Option& option : kOptions)
    if (name == option.name) return &option;
  return nullptr;
}

std::string help_text() {
  // Help paragraphs start at column 18 and lines end by column 79. The fixed text above and below
  // the options is broken by hand and does not follow these numbers.
  constexpr size_t kIndent = 18, kWidth = 79;
  std::string text =
      "usage: polyarc [OPTIONS] M PICTURE GENERATIONS POPULATION MODE\n"
      "\n"
      "Approximates the dark closed outline in PICTURE by M pieces, each a straight\n"
      "segment or a circular arc, chosen by a genetic algorithm, and writes the\n"
      "skeleton with the approximation drawn over it as color.jpg.\n"
      "\n"
      "  M               number of vertices and pieces (1 .. the picture's point count)\n"
      "  PICTURE         PPM, PGM, PBM, TIFF, GIF, JPEG (JFIF), Sun raster, SGI, PNG,\n"
      "                  WebP or BMP picture (transparent parts read as white); a\n"
      "                  one-band (gray or bilevel) picture needs --gray\n"
      "  GENERATIONS     number of generations (0 or more)\n"
      "  POPULATION      population size (even, 2 or more)\n"
      "  MODE            0: closed-form arc centres, 1: stepwise centre search\n"
      "\n"
      "Options (before, between or after the five arguments; -- ends them; a value\n"
      "follows as the next argument or after '='; an option given twice must have\n"
      "the same value both times, two different values are refused):\n";
  for (const Option& option : kOptions) {
    std::string head = std::string("  ") + option.name;
    // Tests the first character: a flag's argument is "", whose first character is the terminating
    // zero, so nothing is added.
    if (*option.argument) head += std::string(" ") + option.argument;
    // At least two blanks must separate the name from its help. "  --min-pixels N" has 16
    // characters and just fits, whereas "  --scale MM_PER_PIXEL" has 22, so its help starts on the
    // next line. The same test keeps the subtraction below from going under zero, which for a
    // size_t would ask for an enormous string.
    if (head.size() + 2 > kIndent) {
      text += head + "\n" + std::string(kIndent, ' ');
    } else {
      text += head + std::string(kIndent - head.size(), ' ');
    }
    // Both branches above leave the line at column 18, so the text is wrapped as if that many
    // characters were already used.
    text += wrapped(option.help, kIndent, kIndent, kWidth);
  }
  // The exit statuses and the rules on output files are promises kept by other code; a change of
  // behaviour there has to be repeated here by hand.
  text +=
      "\n"
      "Exit status: 0 when the picture was written, 1 when the run ended without\n"
      "writing it, 2 for a refused command line or M out of range.\n"
      "No two output files may be one file, nor the picture; all are written, or\n"
      "none is and every earlier file stays as it was. An output that is a device\n"
      "or a pipe (/dev/null, /dev/stdout, a FIFO) is written into as it is, and a\n"
      "symbolic link is written through to the file it names.\n";
  return text;
}

}  // namespace polyarc::detail
