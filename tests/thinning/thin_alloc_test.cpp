// The thinning when its memory cannot be had: the message, no result, and
// the band as far as the call got.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <sstream>

#include "imaging/image.h"
#include "thinning/kxk_thin.h"
#include "driver/transcript.h"

namespace polyarc::detail {}
using namespace polyarc::detail;

namespace {
// While positive, counts down the allocations; the one that brings it to
// zero fails.
int allocations_until_failure = 0;
}  // namespace

void* operator new(std::size_t size) {
  if (allocations_until_failure > 0 && --allocations_until_failure == 0) throw std::bad_alloc();
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
// GCC takes the free() of a replacement delete for a mismatch.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

namespace {

TEST(ThinningMemory, FailedAllocationPrintsItsMessageAndGivesNoResult) {
  struct Case {
    int failing;  // which allocation of the call fails
    const char* message;
  } cases[] = {
      {1, "CALLOC: xRun -- not enough memory -- sorry\n"},  // the run list array
      {2, "not enough memory -- sorry\n"},                  // the ring buffer
      {3, "not enough memory -- sorry\n"},                  // the side buffer
      {4, "CALLOC: xRun -- not enough memory -- sorry\n"},  // a row's run list
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failing);
    // A light 6 x 6 band with a dark 2 x 2 figure in the middle.
    ImagePtr image = new_Image(PGM, GRAY_SCALE, 1, 6, 6, CVIP_BYTE, REAL);
    Matrix& band = image->image_ptr[0];
    for (uint8_t& v : band.data) v = 255;
    band.at(2, 2) = band.at(2, 3) = band.at(3, 2) = band.at(3, 3) = 0;
    std::ostringstream out;
    allocations_until_failure = c.failing;
    const StageResult<ThinningEnd> result = kxk_thin(*image, 1, Transcript(out));
    allocations_until_failure = 0;
    ASSERT_FALSE(result);
    EXPECT_EQ(result.failure(), StageFailure::out_of_memory);
    EXPECT_EQ(out.str(), c.message);
    // The band stays inverted, and no pixel has been decided.
    EXPECT_EQ(band.at(0, 0), 0);
    EXPECT_EQ(band.at(2, 2), 255);
    EXPECT_EQ(band.at(1, 1), 0);
  }
}

}  // namespace
