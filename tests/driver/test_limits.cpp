// The memory a run may use: the process's own limits count, and a picture
// file that is tiny but declares a huge picture costs no more than the
// picture it declares, or is refused before anything large is allocated.
#include <gtest/gtest.h>

#include <string>

#include "large_pictures.h"
#include "run_program.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;  // the sanitizer reserves terabytes of address space and doubles memory use
#else
constexpr bool kSanitized = false;
#endif

// Runs polyarc under `ulimit -v kib` in the sandbox.
RunResult run_limited(const Sandbox& box, long kib, const std::string& args) {
  return box.run_script("ulimit -v " + std::to_string(kib) + " && exec '" POLYARC_BINARY "' " + args);
}

// Under an address-space limit the genetic search and the optimum are
// refused before they start, not after they have worked for a while and
// filled the memory the limit leaves.
TEST(ProcessLimits, GeneticSearchAndOptimumOverTheLimitAreRefusedAtOnce) {
  if (kSanitized) GTEST_SKIP() << "address-space limits and the sanitizer do not mix";
  Sandbox box;
  RunResult genetic = run_limited(box, 200000, "--no-view --seed 1 8 '" + example("shield.ppm") + "' 5 1000000 0");
  EXPECT_EQ(genetic.status, 1) << genetic.err;
  EXPECT_NE(genetic.err.find("polyarc: not enough memory for the genetic search"), std::string::npos) << genetic.err;
  EXPECT_EQ(genetic.out.find("generacion:"), std::string::npos) << genetic.out;
  EXPECT_LT(genetic.peak_kib, 40000);

  // About 5000 corner points: a table of 8 L^2 bytes is well over 120 MB.
  write_file(box.dir / "wavy.ppm", wavy_outline_ppm(1400, 60));
  RunResult optimum = run_limited(box, 120000, "--no-view --optimal 30 wavy.ppm 1 2 0");
  EXPECT_EQ(optimum.status, 2) << optimum.err;
  EXPECT_NE(optimum.err.find("of memory, over the budget of"), std::string::npos) << optimum.err;
  EXPECT_EQ(optimum.err.find("optimum: piece"), std::string::npos) << optimum.err;  // no progress line
  EXPECT_FALSE(fs::exists(box.dir / "color.jpg"));
}

}  // namespace
