// The program's transcript: each event a stage tells becomes its line on
// its stream, and a failure's line goes on standard error.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "driver/transcript.h"

using namespace polyarc::detail;

namespace {

// Both streams are compared in full for every row, so a line sent to the wrong stream fails just
// as a wrong word does.
TEST(Transcript, EachEventItsLineOnItsStream) {
  // Indexed by window size: the pass rows print entry 3 as 7 and, when the pass names 4 as its
  // largest size, entry 4 as 12. Entries 0 to 2 only fill the places below the first size printed.
  const int32_t erased[] = {0, 0, 0, 7, 12};
  struct Case {
    const char* id;
    StageEvent event;
    const char* out;
    const char* err;
  };
  // The numbers cover rounding and edge cases: 6 of 24 gives 25%, 0 of 0 gives 0% with no division
  // by zero, 3.2 s and 8.6 s print as 3 and 9, and a remaining time of -1 drops the "about" part.
  const Case cases[] = {
      {"first pass", ThinningPass{1, 3, erased}, "iteration  1:\t 3)   7;  \n", ""},
      {"later pass, two window sizes", ThinningPass{12, 4, erased}, "iteration 12:\t 3)   7;   4)  12;  \n", ""},
      {"summary", ThinningSummary{6, 24}, "6 thinned out of 24 original ONs (25%)\n", ""},
      {"summary of no figure", ThinningSummary{0, 0}, "0 thinned out of 0 original ONs (0%)\n", ""},
      {"pass limit", ThinningAtLimit{}, "Nuts -- maximum iterations reached\n", ""},
      {"generation", Generation{17}, "generacion: 17\n", ""},
      {"genetic ISE", GeneticError{2.5f}, "\nISE: 2.500000\n", ""},
      {"run lists", MemoryShort{ShortOf::run_lists}, "CALLOC: xRun -- not enough memory -- sorry\n", ""},
      {"buffers", MemoryShort{ShortOf::buffers}, "not enough memory -- sorry\n", ""},
      {"records", MemoryShort{ShortOf::records}, "No hay suficiente memoria\n", ""},
      {"gene array", MemoryShort{ShortOf::gene_array}, "CALLOC: No hay suficiente memoria\n", ""},
      {"progress", SearchProgress{"optimum", "piece table", 0.25, 3.2, 8.6},
       "", "polyarc: optimum: piece table  25% (3 s, about 9 s left)\n"},
      {"progress too early to tell", SearchProgress{"optimum curve", "search", 0.0005, 1.4, -1},
       "", "polyarc: optimum curve: search   0% (1 s)\n"},
      {"thick figure", FigureTooThick{}, "",
       "polyarc: the figure is too thick to thin fully, so the outline follows a band of it; a thinner stroke or a "
       "smaller scale gives a clean outline, and --figure filled traces the boundaries of a filled figure instead\n"},
  };
  for (const Case& c : cases) {
    std::ostringstream out, err;
    const Transcript said(out, err);
    said.tell(c.event);
    EXPECT_EQ(out.str(), c.out) << c.id;
    EXPECT_EQ(err.str(), c.err) << c.id;
  }
}

TEST(Transcript, FailureLineOnlyWhenTheFailureHasOne) {
  // Both calls share these streams, so the single line expected at the end also shows that the
  // empty message printed nothing, not even the prefix.
  std::ostringstream out, err;
  EXPECT_EQ(print_failure(StageError{StageFailure::no_outline, "the picture holds no dark figure to trace"}, out, err),
            StageFailure::no_outline);
  EXPECT_EQ(print_failure(StageError{StageFailure::cancelled, ""}, out, err), StageFailure::cancelled);
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(err.str(), "polyarc: the picture holds no dark figure to trace\n");
}

TEST(Transcript, OptimumRefusalNamesThePointsTheEstimateAndTheLimit) {
  struct Case {
    OptimumEstimate estimate;
    std::string line;
  };
  const uint64_t GiB = uint64_t{1} << 30;
  // The first estimate breaks both limits, 40 GiB over 16 and 5000 s over 600, yet its line names
  // only memory, so memory takes precedence. 601 s is refused, while exactly 16 GiB and 600 s give
  // an empty line: both limits are inclusive.
  const Case cases[] = {
      {{40 * GiB, 5000}, "polyarc: the optimum of 70000 corner points needs about 40.0 GiB of memory, over the "
                         "budget of 16.0 GiB"},
      {{GiB, 601}, "polyarc: the optimum of 70000 corner points would take about 601 s, over the limit of 600 s "
                   "(--optimum-limit SECONDS raises it)"},
      {{16 * GiB, 600}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(optimum_refusal(70000, c.estimate, 16 * GiB, 600), c.line);
}

}  // namespace
