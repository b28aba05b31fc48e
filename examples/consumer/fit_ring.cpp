/*
 * Traces a ring held in memory, fits six pieces to its outline and prints their errors followed by
 * the SVG text.
 */
#include <polyarc/polyarc.h>
#include <cmath>
#include <cstdio>
int main() {
  int rows = 100, cols = 100;  // a dark ring drawn in memory: any gray or RGB picture will do
  std::vector<uint8_t> gray(rows * cols, 255);
  for (int r = 0; r < rows; ++r) for (int c = 0; c < cols; ++c) if (std::abs(std::hypot(r - 50, c - 50) - 30) < 2) gray[r * cols + c] = 0;
  polyarc::Params params = polyarc::default_params();
  params.fit.pieces = 6, params.fit.seed = 7;
  auto outlines = polyarc::trace({gray.data(), rows, cols, cols, 1}, params.trace);
  // A failed trace hands its error on as the fit's result, so front() runs only after success and
  // the one check below covers both steps.
  auto fit = outlines ? polyarc::fit(outlines->front(), params.fit) : polyarc::Result<polyarc::Approximation>(outlines.error());
  if (!fit) return std::fprintf(stderr, "%s\n", fit.error().message.c_str()), 1;
  std::printf("%zu pieces, ISE %f, max deviation %.2f px\n%s", fit->pieces.size(), fit->ise, fit->max_deviation, polyarc::to_svg(*fit)->c_str());
}
