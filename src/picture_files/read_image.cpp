// Choosing a picture's decoder from its first bytes (failing them, from its
// name) and reading the picture.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "picture_files/decoders.h"
#include "picture_files/error_report.h"
#include "picture_files/picture_files.h"

namespace polyarc::detail {

namespace {

// How many leading bytes the format test looks at.
constexpr size_t kProbeBytes = 20;

// The leading bytes of a file.
struct Probe {
  std::array<unsigned char, kProbeBytes> bytes{};  // the first `count` are the file's
  size_t count = 0;                                // <= kProbeBytes; fewer for a short file
  long long file_size = -1;                        // bytes; -1 when not a regular file
};

struct Magic {
  std::string_view lead;  // the bytes the file must begin with
  int format;             // the code they select
};

// The first-bytes table, alternatives of one entry kept in the table's order,
// so the first match here is the first match of the table.
constexpr Magic kMagics[] = {
    {"P1", PBM}, {"P4", PBM},
    {"P2", PGM}, {"P5", PGM},
    {"P3", PPM}, {"P6", PPM},
    {"%!", EPS},
    {"MM", TIF}, {"II", TIF},
    {"vq", VQ},
    {"GIF87a", GIF}, {"GIF89a", GIF},
    {"\x59\xA6\x6A\x95", RAS},
    {"IM", ITX},
    {"\x01\xDA", IRIS}, {"\xDA\x01", IRIS},
    {"ViP", VIP},
    {"btc", BTC}, {"glr", GLR}, {"huf", HUF}, {"fra", FRA}, {"brc", BRC},
    {"b2tc", BTC2}, {"b3tc", BTC3}, {"dpcm", DPC}, {"ZON", ZON},
    {"\xFF\xD8\xFF\xE0", JPG},
    {"ZVL", ZVL},
};

bool begins_with(const Probe& probe, std::string_view lead) {
  if (probe.count < lead.size()) return false;
  return std::memcmp(probe.bytes.data(), lead.data(), lead.size()) == 0;
}

// Formats read beyond the library's own, tested only when nothing above
// (nor the SAFVR rule) matched, so that no file changes its reading.
constexpr Magic kLaterMagics[] = {
    {"\x89PNG\r\n\x1A\n", PNG},
    {"BM", BMP},
};

// "RIFF", a 32-bit size, then "WEBP".
bool is_webp(const Probe& probe) {
  return begins_with(probe, "RIFF") && probe.count >= 12 && std::memcmp(probe.bytes.data() + 8, "WEBP", 4) == 0;
}

// A raw header of 24 bytes followed by exactly a x b x c samples.
bool is_safvr(const Probe& probe) {
  if (probe.count < kProbeBytes || probe.file_size < 0) return false;
  const auto& b = probe.bytes;
  for (size_t i : {4, 5, 6, 12, 13, 16, 17}) {
    if (b[i] != 0) return false;
  }
  long long c = 0;
  if (b[7] == 0) {
    c = 1;
  } else if (b[7] == 1) {
    c = 3;
  } else {
    return false;
  }
  const long long a = (static_cast<long long>(b[14]) << 8) | b[15];
  const long long bb = (static_cast<long long>(b[18]) << 8) | b[19];
  const long long samples = a * bb * c;
  return samples != 0 && probe.file_size == 24 + samples;
}

int format_from_name(const std::string& path) {
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos) return -1;
  std::string ext = path.substr(dot + 1, 3);
  for (char& ch : ext) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  if (ext == "ccc") return CCC;
  if (ext == "eps") return EPS;
  if (ext == "bin" || ext == "pic") return BIN;
  if (ext == "glr") return GLR;
  if (ext == "brc") return BRC;
  if (ext == "huf") return HUF;
  return -1;
}

// Reads up to kProbeBytes from the start of the open file `fd`. A read error
// leaves the bytes read so far.
Probe probe_file(int fd) {
  Probe probe;
  struct stat st {};
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) probe.file_size = static_cast<long long>(st.st_size);
  while (probe.count < kProbeBytes) {
    const ssize_t n = read(fd, probe.bytes.data() + probe.count, kProbeBytes - probe.count);
    if (n > 0) {
      probe.count += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  return probe;
}

int format_of(const Probe& probe, const std::string& path, std::ostream& err) {
  for (const Magic& magic : kMagics) {
    if (begins_with(probe, magic.lead)) return magic.format;
  }
  if (is_safvr(probe)) {
    err << "Found SAFVR Image\n";
    return SAFVR;
  }
  for (const Magic& magic : kLaterMagics) {
    if (begins_with(probe, magic.lead)) return magic.format;
  }
  if (is_webp(probe)) return WEBP;
  return format_from_name(path);
}

// Opens without blocking, so that a FIFO without a writer cannot stall us.
// The descriptor, or -1 with errno set.
int open_for_probe(const std::string& path) {
  int fd = -1;
  do {
    fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

void report_not_valid(std::ostream& err) {
  error_report(err, "read_Image", "not a valid CVIP image format\n");
}

void report_unopenable(const std::string& path, const char* reason, std::ostream& err) {
  error_report(err, "openRead_CVIP", path + ": " + reason);
  report_not_valid(err);
}

}  // namespace

int detect_format(const std::string& path, std::ostream& err) {
  const int fd = open_for_probe(path);
  if (fd < 0) return -1;
  const Probe probe = probe_file(fd);
  close(fd);
  return format_of(probe, path, err);
}

namespace {

// read_Image, with the luminance asked of the decoders that can form it
// when `luminance` is given.
ImagePtr decode(const std::string& path, int format, int verbose, std::ostream& err, bool* luminance) {
  switch (format) {
    case PBM:
    case PGM:
    case PPM:
      return read_pnm(path, static_cast<ImageFormat>(format), verbose, err, luminance);
    case TIF:
      return read_tiff(path, verbose, err);
    case GIF:
      return read_gif(path, verbose, err);
    case RAS:
      return read_ras(path, verbose, err);
    case IRIS:
      return read_iris(path, verbose, err);
    case JPG:
      return read_jpeg(path, verbose, err);
    case PNG:
      return read_png(path, verbose, err, luminance);
    case WEBP:
      return read_webp(path, verbose, err, luminance);
    case BMP:
      return read_bmp(path, verbose, err, luminance);
    default:
      // EPS, the library's own formats (ITX, CCC, BIN, VIP and VIP/...,
      // SAFVR) and no format at all.
      report_not_valid(err);
      return nullptr;
  }
}

bool is_decoded(int format) {
  switch (format) {
    case PBM: case PGM: case PPM: case TIF: case GIF: case RAS: case IRIS: case JPG: case PNG: case WEBP: case BMP:
      return true;
    default:
      return false;
  }
}

ImagePtr read_picture(const std::string& path, int verbose, std::ostream& err, bool* luminance,
                      ReadProblem& problem) {
  if (luminance) *luminance = false;
  problem = {};
  const int fd = open_for_probe(path);
  if (fd < 0) {
    problem.kind = ReadProblem::cannot_open;
    problem.error_number = errno;
    report_unopenable(path, std::strerror(errno), err);
    return nullptr;
  }
  // Only regular files are read: the decoders open the path again, which
  // would block on a FIFO and lose the bytes already taken from it.
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const bool is_dir = S_ISDIR(st.st_mode);
    close(fd);
    problem.kind = is_dir ? ReadProblem::cannot_open : ReadProblem::not_a_file;
    problem.error_number = EISDIR;
    report_unopenable(path, is_dir ? std::strerror(EISDIR) : "not a regular file", err);
    return nullptr;
  }
  const Probe probe = probe_file(fd);
  close(fd);

  const int format = format_of(probe, path, err);
  ImagePtr image = decode(path, format, verbose, err, luminance);
  if (!image) {
    problem.kind = probe.count == 0    ? ReadProblem::empty_file
                   : is_decoded(format) ? ReadProblem::decoder_refused
                                        : ReadProblem::unknown_format;
    problem.format = format;
  }
  return image;
}

const char* format_name(int format) {
  switch (format) {
    case PBM: return "PBM";
    case PGM: return "PGM";
    case PPM: return "PPM";
    case TIF: return "TIFF";
    case GIF: return "GIF";
    case RAS: return "Sun raster";
    case IRIS: return "SGI";
    case JPG: return "JPEG";
    case PNG: return "PNG";
    case WEBP: return "WebP";
    case BMP: return "BMP";
    default: return "picture";
  }
}

}  // namespace

std::string read_problem_reason(const ReadProblem& problem) {
  switch (problem.kind) {
    case ReadProblem::none:
      return "";
    case ReadProblem::cannot_open:
      switch (problem.error_number) {
        case ENOENT:
        case ENOTDIR:
          return "no such file";
        case EACCES:
        case EPERM:
          return "permission denied";
        case EISDIR:
          return "it is a folder";
        default: {
          std::string why = std::strerror(problem.error_number);
          if (!why.empty() && why[0] >= 'A' && why[0] <= 'Z') why[0] = static_cast<char>(why[0] - 'A' + 'a');
          return why;
        }
      }
    case ReadProblem::not_a_file:
      return "not a regular file";
    case ReadProblem::empty_file:
      return "empty file";
    case ReadProblem::unknown_format:
      return "not a picture format polyarc reads (PPM, PGM, PBM, PNG, JPEG, TIFF, GIF, BMP, WebP, Sun raster, "
             "SGI)";
    case ReadProblem::decoder_refused:
      return std::string("damaged or unreadable ") + format_name(problem.format) +
             " file (the decoder's line above says why)";
  }
  return "";
}

ImagePtr read_Image(const std::string& path, int verbose, std::ostream& err) {
  ReadProblem problem;
  return read_picture(path, verbose, err, nullptr, problem);
}

ImagePtr read_Image_luminance(const std::string& path, int verbose, std::ostream& err, bool& luminance,
                              ReadProblem* problem) {
  ReadProblem ignored;
  return read_picture(path, verbose, err, &luminance, problem ? *problem : ignored);
}

}  // namespace polyarc::detail
