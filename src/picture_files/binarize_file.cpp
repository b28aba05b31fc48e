/*
 * Loads a picture and thresholds it into the image handed back to the caller. Input already in
 * luminance, or a single byte band when gray input is requested, is used as it is; anything else
 * goes through luminance conversion first. A failed read or conversion returns a StageFailure
 * before any thresholding.
 */
#include "picture_files/binarize_file.h"

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "picture_files/error_report.h"
#include "picture_files/picture_files.h"
#include "imaging/threshold.h"

extern char** environ;

namespace polyarc::detail {

namespace {

// One band of byte samples that covers the picture.
bool is_one_band(const Image& picture) {
  if (picture.bands != 1 || picture.image_ptr.size() != 1) return false;
  const Matrix& band = picture.image_ptr[0];
  // Casting before multiplying keeps the product in size_t: 50000 x 50000 samples would not fit a
  // 32-bit int.
  return band.data_type == CVIP_BYTE &&
         band.data.size() == static_cast<size_t>(band.rows) * static_cast<size_t>(band.cols);
}

}  // namespace

// Blocks until the viewer exits; if it cannot be started, returns silently and processing goes on.
void show_image(const std::string& path) {
  // A name beginning with '-' would be taken for an option.
  const std::string shown = path.starts_with('-') ? "./" + path : path;
  const char* argv[] = {"visor", shown.c_str(), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, "visor", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) return;
  int status = 0;
  // A signal may interrupt the wait, so EINTR retries; any other error ends the loop.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

StageResult<ImagePtr> binarized_picture(const std::string& path, int show, std::ostream& out, std::ostream& err,
                                        const Binarization& how) {
  bool is_luminance = false;
  ReadProblem problem;
  ImagePtr picture = read_Image_luminance(path, 1, err, is_luminance, &problem);
  if (!picture) {
    error_report(err, "init_Image", "no se puede leer el archivo imagen");
    err << "polyarc: cannot read " << path << ": " << read_problem_reason(problem) << "\n";
    return StageFailure::unusable_picture;
  }
  if (show == 1) show_image(path);
  ImagePtr work;
  if (is_luminance) {
    announce_luminance(out);
    work = std::move(picture);
  } else if (how.gray && is_one_band(*picture)) {
    work = std::move(picture);
  } else {
    // Taken before the move empties picture, because the failure message below still depends on
    // it.
    const bool one_band = picture->bands == 1;
    // Nothing reads the picture again: the luminance consumes it.
    StageResult<ImagePtr> luminance = CVIPluminance(std::move(picture), out, err);
    if (!luminance) {
      if (one_band && luminance.failure() == StageFailure::unusable_picture)
        err << "polyarc: " << path << " is a one-band (gray or bilevel) picture; --gray reads it as its own "
               "luminance\n";
      return luminance;
    }
    work = std::move(*luminance);
  }
  const unsigned level = binarize(*work, how.level, how.otsu, how.invert);
  if (how.otsu) {
    // Flushed first so that text pending on out comes before this line when both streams share a
    // terminal.
    out.flush();
    err << "polyarc: --threshold otsu chose " << level << "\n";
  }
  return work;
}

}  // namespace polyarc::detail
