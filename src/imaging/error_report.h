// The library's failure report: "<routine-error>: message\n" on a stream.
#pragma once

#include <ostream>
#include <string_view>

// Prints "<%s-%s>: " filled with `routine` and "error", then `message`, then
// a newline, and flushes the stream.
void error_report(std::ostream& err, std::string_view routine, std::string_view message);
