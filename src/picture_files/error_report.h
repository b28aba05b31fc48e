// The failure reports of the picture library and of the decoders.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "records/image.h"

namespace polyarc::detail {

// Prints "<%s-%s>: " filled with `routine` and "error", then `message`, then
// a newline, and flushes the stream.
void error_report(std::ostream& err, std::string_view routine, std::string_view message);

// A decoder's failure: prints "<format>: <path>: <problem>" and a newline on
// `err` and gives the null picture the decoder returns.
ImagePtr decode_failure(std::ostream& err, std::string_view format, const std::string& path,
                        std::string_view problem);

}  // namespace polyarc::detail
