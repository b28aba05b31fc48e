/*
 * Checks how the program's arguments become settings, from single numbers up to whole command
 * lines, and that the option table agrees with the documentation. Two ways of reading numbers are
 * pinned down: a lenient one that stops at the first character that does not fit, and a strict one
 * that takes the entire text or nothing. The command-line cases then show both at work, the
 * lenient results in positional arguments and the strict ones in option values, along with the
 * wording of refusals. The last test compares the option table with the help text, the manual page
 * and the README, so an option added in one place only fails. Most checks are rows of a table, and
 * a new rule usually needs just a new row.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "driver/command_line.h"
#include "driver/number_text.h"
#include "driver/option_table.h"

namespace polyarc::detail {}
using namespace polyarc::detail;

namespace {

// `value` is compared only when `fits` is true; the refused rows carry 0 as a filler.
struct NumberCase {
  const char* text;
  bool fits;
  int32_t value;
};

// Leading blanks are skipped, reading stops at the first character that is not a digit, and text
// without digits gives 0 and not a failure. Only a number outside 32 bits gives an empty result:
// 2147483647 is read, 2147483648 is refused and not wrapped to a negative number.
TEST(ParseDecimal, ReadsLikeTheCLibraryButRefusesOverflow) {
  const NumberCase cases[] = {
      {"5", true, 5},          {"  42abc", true, 42},   {"abc", true, 0},
      {"", true, 0},           {"-7", true, -7},        {"+3", true, 3},
      {"2147483647", true, 2147483647}, {"-2147483648", true, INT32_MIN},
      {"2147483648", false, 0}, {"99999999999999999999", false, 0}, {"-2147483649", false, 0},
  };
  for (const NumberCase& c : cases) {
    std::optional<int32_t> v = parse_decimal(c.text);
    // ASSERT and not EXPECT, because the value is dereferenced next; a failure here ends the whole
    // test, not just this row.
    ASSERT_EQ(v.has_value(), c.fits) << "case '" << c.text << "'";
    if (c.fits) {
      EXPECT_EQ(*v, c.value) << "case '" << c.text << "'";
    }
  }
}

// One reader for every option's number: what one option reads, every
// option reads alike.
TEST(ReadNumber, TheWholeTextIsOneDecimalNumber) {
  struct Case {
    const char* text;
    bool ok;
    double value;
    // Whether the number also comes back as an exact integer. This depends on the value and not on
    // the spelling, so "7.0" and "1e3" count as whole.
    bool whole;
    // The size without its sign: "-2" has value -2 and magnitude 2, so a caller that wants no
    // negatives must look at the value too.
    uint64_t magnitude;
  };
  // The two rows around 2^64 have the same `value`, because 18446744073709551615 rounds to 2^64 as
  // a double; only `whole` tells them apart, present for the first and empty for the second.
  // Blanks, trailing letters, hexadecimal, inf and nan are refused, and so is 1e999, which no
  // finite double can hold.
  const Case cases[] = {
      {"5", true, 5, true, 5},        {"5.", true, 5, true, 5},         {".5", true, 0.5, false, 0},
      {"5.25", true, 5.25, false, 0}, {"7.0", true, 7, true, 7},        {"1e3", true, 1000, true, 1000},
      {"2.5E-1", true, 0.25, false, 0}, {"-2", true, -2, true, 2},      {"+3", true, 3, true, 3},
      {"18446744073709551615", true, 18446744073709551615.0, true, 18446744073709551615u},
      {"18446744073709551616", true, 18446744073709551616.0, false, 0},
      {"", false, 0, false, 0},       {".", false, 0, false, 0},        {"-", false, 0, false, 0},
      {"5x", false, 0, false, 0},     {" 5", false, 0, false, 0},       {"5 ", false, 0, false, 0},
      {"inf", false, 0, false, 0},    {"nan", false, 0, false, 0},      {"0x10", false, 0, false, 0},
      {"1e", false, 0, false, 0},     {"1e999", false, 0, false, 0},    {"e5", false, 0, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<NumberText> n = read_number(c.text);
    ASSERT_EQ(n.has_value(), c.ok);
    // A refused text has no NumberText to look into, so the row ends here.
    if (!c.ok) continue;
    // Exact comparison is intended: the reader must give the same double as the compiler does for
    // the literal.
    EXPECT_EQ(n->value, c.value);
    // Checked before the dereference below; a missing integer would otherwise be read from an
    // empty optional.
    ASSERT_EQ(n->whole.has_value(), c.whole);
    if (c.whole) {
      EXPECT_EQ(*n->whole, c.magnitude);
    }
  }
}

// One argument list without the program's name, and the outcome expected of it.
struct LineCase {
  std::vector<std::string> args;
  bool ok;
  std::string message_part;  // expected in the refusal, or empty
};

// Covers the order in which an argument list is judged. Words starting with two dashes are options
// wherever they stand, until a bare "--". A word with a single dash is positional, so "-x" can be
// a picture and "-1" reaches the range check of GENERATIONS. --help is accepted without the five
// arguments, yet conflicting options beside it are still refused.
TEST(ParseCommandLine, OptionsPositionalsAndRanges) {
  // With "-seed 7 5 p 1 2 1" the first five words fill the five places, so "2" is the one too
  // many. The --dpi limits mirror those of --scale through 25.4 / dpi: 254000 gives 0.0001 mm and
  // 0.0000254 gives 1000000 mm. Repeated options are compared by meaning, so 100 and 1e2 agree.
  // The two seeds just below 2^64 differ by 1 but are equal as doubles, so they must be compared
  // as integers.
  const LineCase cases[] = {
      {{"5", "pic.ppm", "10", "20", "0"}, true, ""},
      {{"5", "pic.ppm", "10", "20"}, false, "usage: polyarc"},
      {{}, false, "usage: polyarc"},
      {{"0", "p", "10", "20", "0"}, false, "M must be at least 1 (got 0)"},
      {{"x", "p", "10", "20", "0"}, false, "M must be at least 1 (got 0)"},
      {{"5", "p", "-1", "20", "0"}, false, "GENERATIONS must be between 0 and 2147483647 (got -1)"},
      {{"5", "p", "10", "21", "0"}, false, "POPULATION must be an even number between 2 and 2147483646 (got 21)"},
      {{"5", "p", "10", "0", "0"}, false, "POPULATION"},
      {{"5", "p", "10", "20", "2"}, false, "MODE must be 0 or 1 (got 2)"},
      {{"5", "p", "10", "99999999999", "0"}, false, "(got 99999999999)"},
      {{"--seed", "7", "--no-view", "5", "p", "1", "2", "1"}, true, ""},
      {{"--seed=7", "--output", "o.jpg", "5", "p", "1", "2", "1"}, true, ""},
      {{"--", "5", "p", "1", "2", "1"}, true, ""},
      {{"--bogus", "5", "p", "1", "2", "1"}, false, "unknown option --bogus\nusage: polyarc"},
      {{"5", "p", "1", "2", "1", "--bogus"}, false, "unknown option --bogus"},
      {{"5", "p", "1", "2", "1", "--sgv", "o.svg"}, false, "unknown option --sgv (did you mean --svg?)"},
      {{"5", "p", "1", "2", "1", "--gray=yes"}, false, "--gray takes no value"},
      {{"5", "-x", "1", "2", "1"}, true, ""},
      {{"-seed", "7", "5", "p", "1", "2", "1"}, false, "too many: \"2\" (five are taken"},
      {{"-seed", "7", "5", "p", "1", "2", "1"}, false, "\"-seed\" was taken as an argument"},
      {{"5", "p", "1", "2", "1", "--5"}, false, "unknown option --5"},
      {{"5", "p", "1", "2", "1", "extra"}, false, "one argument too many: \"extra\""},
      {{"5", "p", "1", "2", "1", "--", "extra"}, false, "one argument too many: \"extra\""},
      {{"5", "-", "1", "2", "1"}, true, ""},
      {{"5", "p", "-1", "2", "1"}, false, "GENERATIONS must be between 0 and 2147483647 (got -1)"},
      {{"5", "p", "1", "2", "1", "--threshold", "255", "--invert"}, true, ""},
      {{"--threshold=otsu", "5", "p", "1", "2", "1"}, true, ""},
      {{"--threshold", "256", "5", "p", "1", "2", "1"}, false, "--threshold needs a whole number from 0 to 255, or otsu (got 256)"},
      {{"--threshold", "12.5", "5", "p", "1", "2", "1"}, false, "(got 12.5)"},
      {{"--threshold", "Otsu", "5", "p", "1", "2", "1"}, false, "(got Otsu)"},
      {{"--threshold", "-1", "5", "p", "1", "2", "1"}, false, "(got -1)"},
      {{"--optimum-limit", ".5", "--max-error", ".5", "5", "p", "1", "2", "1"}, true, ""},
      {{"--seed", "18446744073709551616", "5", "p", "1", "2", "1"}, false, "--seed needs a whole number"},
      {{"--seed", "-1", "5", "p", "1", "2", "1"}, false, "--seed needs a whole number"},
      {{"--svg=", "5", "p", "1", "2", "1"}, false, "--svg needs a value"},
      {{"5", "p", "1", "2", "1", "--svg"}, false, "--svg needs a value"},
      {{"--curve", "c.txt", "5", "p", "1", "2", "1"}, false, "--curve needs a file name ending in .csv or .svg"},
      {{"5", "p", "--help"}, true, ""},
      {{"--seed"}, false, "--seed needs a value"},
      {{"--seed", "x", "5", "p", "1", "2", "1"}, false, "--seed needs a whole number"},
      {{"--no-view=1", "5", "p", "1", "2", "1"}, false, "--no-view takes no value"},
      {{"--optimum-limit", "2.5", "--optimal", "5", "p", "1", "2", "1"}, true, ""},
      {{"--optimum-limit", "0", "5", "p", "1", "2", "1"}, false, "--optimum-limit needs a number of seconds above 0 (got 0)"},
      {{"--optimum-limit=-3", "5", "p", "1", "2", "1"}, false, "--optimum-limit needs a number"},
      {{"--optimum-limit", "9s", "5", "p", "1", "2", "1"}, false, "(got 9s)"},
      {{"--optimum-limit", "inf", "5", "p", "1", "2", "1"}, false, "--optimum-limit needs a number"},
      {{"--help"}, true, ""},
      {{"--version"}, true, ""},
      {{"--draw", "circles", "5", "p", "1", "2", "1"}, true, ""},
      {{"--draw", "lines", "5", "p", "1", "2", "1"}, false, "--draw takes pieces or circles (got lines)"},
      {{"--scale", "0.1", "--feed", "1200", "--safe-z", "2", "5", "p", "1", "2", "1"}, true, ""},
      {{"--dpi=300", "5", "p", "1", "2", "1"}, true, ""},
      {{"--scale", "0.1", "--dpi", "300", "5", "p", "1", "2", "1"}, false, "--scale and --dpi both give"},
      {{"--dpi", "300", "--scale", "0.1", "--help"}, false, "give one of them\nusage: polyarc"},
      {{"--scale", "0", "5", "p", "1", "2", "1"}, false, "--scale needs a number of millimetres from 0.0001 to 1000000 (got 0)"},
      {{"--dpi", "-96", "5", "p", "1", "2", "1"}, false, "--dpi needs a number from 0.0000254 to 254000 (a pixel of 1000000 to 0.0001 mm) (got -96)"},
      {{"--feed", "0", "5", "p", "1", "2", "1"}, false, "--feed needs a number from 0.0001 to 1000000 (got 0)"},
      {{"--safe-z", "0", "5", "p", "1", "2", "1"}, false, "--safe-z needs a number from 0.0001 to 1000000 (got 0)"},
      // Sizes of a pixel whose numbers stay finite with 4 decimals of meaning.
      {{"--scale", "0.0001", "5", "p", "1", "2", "1"}, true, ""},
      {{"--scale", "1e6", "5", "p", "1", "2", "1"}, true, ""},
      {{"--scale", "0.00009", "5", "p", "1", "2", "1"}, false, "from 0.0001 to 1000000 (got 0.00009)"},
      {{"--scale", "1e308", "5", "p", "1", "2", "1"}, false, "from 0.0001 to 1000000 (got 1e308)"},
      {{"--scale", "1e-300", "5", "p", "1", "2", "1"}, false, "(got 1e-300)"},
      {{"--dpi", "254000", "5", "p", "1", "2", "1"}, true, ""},
      {{"--dpi", "0.0000254", "5", "p", "1", "2", "1"}, true, ""},
      {{"--dpi", "1e-308", "5", "p", "1", "2", "1"}, false, "--dpi needs a number from 0.0000254 to 254000"},
      {{"--dpi", "254001", "5", "p", "1", "2", "1"}, false, "(got 254001)"},
      {{"--feed", "1e300", "5", "p", "1", "2", "1"}, false, "--feed needs a number from 0.0001 to 1000000"},
      {{"--safe-z", "2e6", "5", "p", "1", "2", "1"}, false, "--safe-z needs a number from 0.0001 to 1000000"},
      // An option given twice must ask for the same thing.
      {{"--svg", "a.svg", "--svg", "b.svg", "5", "p", "1", "2", "1"}, false,
       "--svg is given twice, as a.svg and as b.svg; give it once\nusage: polyarc"},
      {{"--output=a.jpg", "5", "p", "1", "2", "1", "--output", "b.jpg"}, false, "as a.jpg and as b.jpg"},
      {{"--gcode", "a.nc", "--gcode", "a.nc", "--svg", "a.svg", "--svg=a.svg", "5", "p", "1", "2", "1"}, true, ""},
      {{"--threshold", "100", "--threshold", "120", "5", "p", "1", "2", "1"}, false, "--threshold is given twice"},
      {{"--threshold", "100", "--threshold", "otsu", "5", "p", "1", "2", "1"}, false, "as 100 and as otsu"},
      {{"--threshold", "100", "--threshold", "1e2", "--no-view", "--no-view", "5", "p", "1", "2", "1"}, true, ""},
      {{"--seed", "18446744073709551615", "--seed", "18446744073709551614", "5", "p", "1", "2", "1"}, false,
       "--seed is given twice"},
  };
  // Rows have no names, so a failure reports the row's position, counted from 0.
  int id = 0;
  for (const LineCase& c : cases) {
    ParseResult r = parse_command_line(c.args);
    EXPECT_EQ(r.ok, c.ok) << "case " << id << ": " << r.message;
    // Accepted rows leave the expected text empty. Searching for an empty string would succeed on
    // any message, so the check is skipped and not passed for nothing.
    if (!c.message_part.empty()) {
      EXPECT_NE(r.message.find(c.message_part), std::string::npos) << "case " << id << ": " << r.message;
    }
    ++id;
  }
}

// Scatters options between the positional arguments, then looks at each field, including those no
// option touched, which fixes the defaults.
TEST(ParseCommandLine, OptionsAnywhereFillTheFields) {
  // With options and their values taken out, the positional words are 7, "a b.ppm", 30, 40 and 1,
  // in the order M, picture, generations, population and mode. The value of --svg starts with a
  // dash and must not be mistaken for another argument.
  ParseResult r = parse_command_line({"--seed", "42", "7", "--no-view", "a b.ppm", "--output", "x.jpg", "30",
                                      "--threshold=otsu", "40", "--gray", "1", "--invert", "--svg", "-o.svg"});
  ASSERT_TRUE(r.ok) << r.message;
  // The seed is dereferenced without a check of its own; it relies on --seed being in the list
  // above.
  EXPECT_EQ(*r.line.seed, 42u);
  EXPECT_TRUE(r.line.no_view);
  EXPECT_EQ(r.line.output, "x.jpg");
  EXPECT_EQ(r.line.svg, "-o.svg");  // a value is taken as it stands
  EXPECT_TRUE(r.line.gray);
  EXPECT_TRUE(r.line.otsu);
  EXPECT_TRUE(r.line.invert);
  EXPECT_EQ(r.line.M, 7);
  EXPECT_EQ(r.line.picture, "a b.ppm");
  EXPECT_EQ(r.line.generations, 30);
  EXPECT_EQ(r.line.population_size, 40);
  EXPECT_EQ(r.line.mode, 1);
  // From here on the fields checked belong to options that were not given, with the opposite
  // settings in `circles` as the counterpart.
  EXPECT_TRUE(r.line.draw_pieces);
  EXPECT_FALSE(r.line.corner_error);
  const CommandLine circles = parse_command_line({"--draw=circles", "--corner-error", "7", "p", "1", "2", "1"}).line;
  EXPECT_FALSE(circles.draw_pieces);
  EXPECT_TRUE(circles.corner_error);
  // Choosing otsu sets its own flag and leaves the numeric threshold at its default of 128, so
  // code using the threshold has to look at the flag as well.
  EXPECT_EQ(r.line.threshold, 128);
  // Zero lies outside what --scale and --dpi accept, so it can only mean that neither was given.
  EXPECT_EQ(r.line.mm_per_pixel, 0);
  EXPECT_EQ(r.line.feed, 300);
  EXPECT_FALSE(r.line.safe_z);
  const CommandLine dpi = parse_command_line({"--dpi", "254", "--feed=90", "--safe-z", "3", "7", "p", "1", "2", "1"}).line;
  // 25.4 mm per inch divided by 254 dots gives 0.1. Neither 25.4 nor 0.1 is exact in binary, hence
  // the comparison that allows for rounding.
  EXPECT_DOUBLE_EQ(dpi.mm_per_pixel, 0.1);
  EXPECT_EQ(dpi.feed, 90);
  EXPECT_EQ(dpi.safe_z, 3);

  // After "--" every argument is positional, a picture named like an option too.
  r = parse_command_line({"--threshold", "90", "3", "--", "-x", "--gray", "2", "1"});
  // The 3 before the "--" still counts as the first positional argument, so the words after it
  // fill the remaining four places: picture, generations, population and mode.
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_EQ(r.line.picture, "-x");
  EXPECT_EQ(r.line.generations, 0);  // "--gray" read as a number, as C's atoi reads it
  EXPECT_FALSE(r.line.gray);
  // Options ahead of the "--" keep their effect, and the otsu choice of the first parse does not
  // carry over into this one.
  EXPECT_EQ(r.line.threshold, 90);
  EXPECT_FALSE(r.line.otsu);
}

// A file that cannot be opened gives an empty string and no error, so callers must check for that
// themselves.
std::string read_text(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Every option of the table is told in --help, the manual page and the
// README, and the manual tells no option the program does not have.
TEST(OptionTable, EveryOptionIsDocumented) {
  const std::string help = help_text();
  const std::string manual = read_text(std::string(POLYARC_SOURCE_DIR) + "/docs/polyarc.1");
  const std::string readme = read_text(std::string(POLYARC_SOURCE_DIR) + "/README.md");
  // Stops at an unreadable manual, so that a wrong path shows as one failure and not as one for
  // each option.
  ASSERT_FALSE(manual.empty());
  ASSERT_FALSE(readme.empty());
  // Only hyphens are escaped; any other character passes through unchanged.
  auto roff = [](std::string name) {  // "--no-view" as the manual writes it: \-\-no\-view
    std::string out;
    for (char c : name) out += c == '-' ? std::string("\\-") : std::string(1, c);
    return out;
  };
  for (const Option& option : option_table()) {
    SCOPED_TRACE(option.name);
    // The leading line break and two spaces demand an entry of its own, not a mention inside a
    // sentence. An option that takes an argument must also be followed by a space, so a longer
    // name with the same beginning does not match.
    EXPECT_NE(help.find(std::string("\n  ") + option.name + (*option.argument ? " " : "")), std::string::npos);
    // An option with an argument is expected under .BI and one without under .B, so --seed is
    // searched for as ".BI \-\-seed" and --no-view as ".B \-\-no\-view".
    EXPECT_NE(manual.find(".B" + std::string(*option.argument ? "I " : " ") + roff(option.name)), std::string::npos);
    EXPECT_NE(readme.find(std::string("| `") + option.name), std::string::npos);
    // Reads the first character, which is zero for empty text. The pointers themselves must not be
    // null.
    EXPECT_TRUE(*option.help);
    EXPECT_TRUE(*option.range);
  }
  // Each option the manual lists as an entry (".B \-\-name" or ".BI \-\-name") is in the table.
  std::istringstream lines(manual);
  // The opposite direction: the loop above finds options missing from the manual, this one finds
  // manual entries missing from the table.
  for (std::string line; std::getline(lines, line);) {
    // rfind with position 0 can match only at the start of the line, so it serves as a "starts
    // with" test.
    if (line.rfind(".B \\-\\-", 0) != 0 && line.rfind(".BI \\-\\-", 0) != 0) continue;
    std::string name = line.substr(line.find(' ') + 1);
    // Keeps the first word after the macro: ".BI \-\-svg file" leaves "\-\-svg". When no blank
    // follows, find gives npos and the whole rest is kept.
    name = name.substr(0, name.find(' '));
    std::string plain;
    // Dropping the backslashes undoes the manual's escaping, so "\-\-svg" becomes "--svg", the
    // spelling find_option is given.
    for (size_t i = 0; i < name.size(); ++i)
      if (name[i] != '\\') plain += name[i];
    // A bare "--" ends the options and is not one itself, so the manual may list it without a
    // table entry.
    if (plain != "--") {
      EXPECT_NE(find_option(plain), nullptr) << line;
    }
  }
}

}  // namespace
