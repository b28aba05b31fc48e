// Colour to luminance: the weights.
#include "imaging/luminance.h"

namespace polyarc::detail {

const LuminanceWeights& luminance_weights() {
  // Built once, on the first call; the language makes other threads wait until the table is
  // complete.
  static const LuminanceWeights weights = [] {
    LuminanceWeights w;
    for (int v = 0; v < 256; ++v) {
      w.red[v] = 0.299 * v;
      w.green[v] = 0.587 * v;
      w.blue[v] = 0.114 * v;
    }
    // Sums in the same order as of(), so its gray shortcut gives the same byte.
    for (int v = 0; v < 256; ++v) {
      double sum = w.green[v] + w.red[v];
      sum = sum + w.blue[v];
      w.gray[v] = static_cast<uint8_t>(sum);
    }
    return w;
  }();
  return weights;
}

}  // namespace polyarc::detail
