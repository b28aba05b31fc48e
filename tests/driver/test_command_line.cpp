#include <gtest/gtest.h>

#include "driver/command_line.h"

namespace {

struct NumberCase {
  const char* text;
  bool fits;
  int32_t value;
};

TEST(ParseDecimal, ReadsLikeTheCLibraryButRefusesOverflow) {
  const NumberCase cases[] = {
      {"5", true, 5},          {"  42abc", true, 42},   {"abc", true, 0},
      {"", true, 0},           {"-7", true, -7},        {"+3", true, 3},
      {"2147483647", true, 2147483647}, {"-2147483648", true, INT32_MIN},
      {"2147483648", false, 0}, {"99999999999999999999", false, 0}, {"-2147483649", false, 0},
  };
  for (const NumberCase& c : cases) {
    std::optional<int32_t> v = parse_decimal(c.text);
    ASSERT_EQ(v.has_value(), c.fits) << "case '" << c.text << "'";
    if (c.fits) {
      EXPECT_EQ(*v, c.value) << "case '" << c.text << "'";
    }
  }
}

struct LineCase {
  std::vector<std::string> args;
  bool ok;
  std::string message_part;  // expected in the refusal, or empty
};

TEST(ParseCommandLine, OptionsPositionalsAndRanges) {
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
      {{"--bogus", "5", "p", "1", "2", "1"}, false, "unknown option --bogus"},
      {{"5", "p", "1", "2", "1", "--bogus"}, true, ""},  // after the positionals: not an option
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
  };
  int id = 0;
  for (const LineCase& c : cases) {
    ParseResult r = parse_command_line(c.args);
    EXPECT_EQ(r.ok, c.ok) << "case " << id << ": " << r.message;
    if (!c.message_part.empty()) {
      EXPECT_NE(r.message.find(c.message_part), std::string::npos) << "case " << id << ": " << r.message;
    }
    ++id;
  }
}

TEST(ParseCommandLine, FillsTheFields) {
  ParseResult r = parse_command_line({"--seed", "42", "--no-view", "--output", "x.jpg", "--", "7", "a b.ppm", "30",
                                      "40", "1", "extra"});
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_EQ(*r.line.seed, 42u);
  EXPECT_TRUE(r.line.no_view);
  EXPECT_EQ(r.line.output, "x.jpg");
  EXPECT_EQ(r.line.M, 7);
  EXPECT_EQ(r.line.picture, "a b.ppm");
  EXPECT_EQ(r.line.generations, 30);
  EXPECT_EQ(r.line.population_size, 40);
  EXPECT_EQ(r.line.mode, 1);
  EXPECT_TRUE(r.line.draw_pieces);
  EXPECT_FALSE(r.line.corner_error);
  const CommandLine circles = parse_command_line({"--draw=circles", "--corner-error", "7", "p", "1", "2", "1"}).line;
  EXPECT_FALSE(circles.draw_pieces);
  EXPECT_TRUE(circles.corner_error);
}

}  // namespace
