/*
 * Formats failure text onto a stream the caller supplies; decode_failure leaves its line unflushed
 * and hands back null, so a decoder can report and return in one statement.
 */
#include "picture_files/error_report.h"

namespace polyarc::detail {

void error_report(std::ostream& err, std::string_view routine, std::string_view message) {
  err << '<' << routine << "-error>: " << message << '\n';
  err.flush();
}

ImagePtr decode_failure(std::ostream& err, std::string_view format, const std::string& path,
                        std::string_view problem) {
  err << format << ": " << path << ": " << problem << '\n';
  return nullptr;
}

}  // namespace polyarc::detail
