// The JPEG writer: what it writes, what it prints, and that a failed write
// leaves nothing of its own and no damaged earlier file behind.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "driver/jpeg_file.h"
#include "picture_files/decoders.h"
#include "picture_files/file_test_support.h"

namespace polyarc::detail {}
using namespace polyarc::detail;

namespace {

namespace fs = std::filesystem;

// Each test works in the fixture's own folder and compares names() with the full list of expected
// entries, so a leftover temporary file fails the test whatever it is called.
class WriteImage : public TempDirTest {
 protected:
  // Names in the working directory, to see that no temporary file stays.
  std::vector<std::string> names() const {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(dir_)) found.push_back(entry.path().filename().string());
    // Directory iteration has no defined order, so the names are sorted to compare with a literal
    // list. Subfolders are listed by name but not entered.
    std::sort(found.begin(), found.end());
    return found;
  }
};

// rows x cols picture: black top-left, red top-right, green bottom-left and
// white bottom-right quadrants (each 16 x 16, whole colour blocks).
ImagePtr quadrants() {
  const uint8_t colour[2][2][3] = {{{0, 0, 0}, {255, 0, 0}}, {{0, 255, 0}, {255, 255, 255}}};
  ImagePtr image = new_Image(PPM, RGB, 3, 32, 48, CVIP_BYTE, REAL);
  for (int32_t r = 0; r < 32; ++r) {
    for (int32_t c = 0; c < 48; ++c) {
      // r / 16 is 0 for rows 0 to 15 and 1 for rows 16 to 31. Columns 16 to 47 all count as right,
      // so the right quadrants are 32 columns wide. Every colour edge falls on a multiple of 16,
      // which keeps two colours out of one JPEG block.
      for (int b = 0; b < 3; ++b) image->image_ptr[b].at(r, c) = colour[r / 16][c < 16 ? 0 : 1][b];
    }
  }
  return image;
}

// The exact text a successful write prints. The raw size is rows x bands x cols, 32 x 3 x 48 =
// 4608 bytes for quadrants(), and the compressed size must not be zero because the ratio divides
// by it.
std::string size_lines(long raw, long compressed) {
  char text[200];
  std::snprintf(text, sizeof text,
                "\n\tThe original raw data occupies %ld bytes\n\tThe compressed data occupies %ld bytes"
                "\n\tCompression ratio : %.2f\n\n",
                raw, compressed, double(raw) / double(compressed));
  return text;
}

TEST_F(WriteImage, ColourRoundTripAndSizeLines) {
  const std::string target = path("color.jpg");
  std::ostringstream out, err;
  ASSERT_EQ(write_Image(quadrants(), target, 0, 0, JPG, 0, out, err), 1) << err.str();
  EXPECT_EQ(err.str(), "");
  const std::string bytes = read_file(target);
  EXPECT_EQ(bytes.substr(0, 4), "\xFF\xD8\xFF\xE0");  // JFIF, so read_Image takes it back
  EXPECT_EQ(out.str(), size_lines(32L * 3 * 48, static_cast<long>(bytes.size())));

  ImagePtr back = read_jpeg(target, 0, err);
  ASSERT_TRUE(back) << err.str();
  ASSERT_EQ(back->bands, 3);
  ASSERT_EQ(back->rows(), 32);
  ASSERT_EQ(back->cols(), 48);
  const int expected[4][3] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {255, 255, 255}};
  // Row and column near the middle of each quadrant, in the order of the expected colours. JPEG is
  // lossy, so the values are compared within 12, and far from the colour edges where the error
  // would be larger.
  const int at[4][2] = {{8, 8}, {8, 32}, {24, 8}, {24, 32}};
  for (int q = 0; q < 4; ++q) {
    for (int b = 0; b < 3; ++b) {
      EXPECT_NEAR(back->image_ptr[b].at(at[q][0], at[q][1]), expected[q][b], 12) << "quadrant " << q << " band " << b;
    }
  }
}

TEST_F(WriteImage, OneBandBecomesGrayJpeg) {
  // The raw size expected below is 5 x 3 = 15 bytes, so the padding that fills up partial blocks
  // must not be counted.
  ImagePtr gray = new_Image(PGM, GRAY_SCALE, 1, 5, 3, CVIP_BYTE, REAL);  // odd size: partial blocks
  for (int32_t r = 0; r < 5; ++r) {
    for (int32_t c = 0; c < 3; ++c) gray->image_ptr[0].at(r, c) = r < 2 ? 20 : 230;
  }
  const std::string target = path("g.jpg");
  std::ostringstream out, err;
  ASSERT_EQ(write_Image(std::move(gray), target, 0, 0, JPG, 0, out, err), 1) << err.str();
  ImagePtr back = read_jpeg(target, 0, err);
  ASSERT_TRUE(back) << err.str();
  ASSERT_EQ(back->bands, 1);
  EXPECT_EQ(back->rows(), 5);
  EXPECT_EQ(back->cols(), 3);
  // Dark and light rows share one 8 x 8 block here, so the edge at row 2 disturbs every row. The
  // first and last rows are read, with a wider tolerance of 25 than in the colour test.
  EXPECT_NEAR(back->image_ptr[0].at(0, 1), 20, 25);
  EXPECT_NEAR(back->image_ptr[0].at(4, 1), 230, 25);
  EXPECT_EQ(out.str(), size_lines(15, static_cast<long>(fs::file_size(target))));
}

// Rows handed over one at a time give the very file and lines the whole
// picture gives; a size the writer refuses is refused with the same words.
TEST_F(WriteImage, RowsFromASourceWriteTheSameFile) {
  std::ostringstream whole_out, whole_err, rows_out, rows_err;
  ASSERT_EQ(write_Image(quadrants(), path("whole.jpg"), 0, 0, JPG, 0, whole_out, whole_err), 1);
  const ImagePtr picture = quadrants();
  // Collects the row numbers in the order the writer asks for them. The comparison with 0 to 31
  // below fails if a row is skipped, repeated or asked for out of order, which a source that can
  // only move forward would depend on.
  std::vector<int32_t> asked;
  // The source fills one row of interleaved samples, three bytes per pixel, from a picture that
  // keeps each band apart: column c, band b goes to rgb[c * 3 + b].
  const int written = write_jpeg_rows(
      32, 48, 3,
      [&](int32_t r, uint8_t* rgb) {
        asked.push_back(r);
        for (int32_t c = 0; c < 48; ++c)
          for (int b = 0; b < 3; ++b) rgb[c * 3 + b] = picture->image_ptr[static_cast<size_t>(b)].at(r, c);
      },
      path("rows.jpg"), rows_out, rows_err);
  ASSERT_EQ(written, 1) << rows_err.str();
  EXPECT_EQ(read_file(path("rows.jpg")), read_file(path("whole.jpg")));
  EXPECT_EQ(rows_out.str(), whole_out.str());
  EXPECT_EQ(rows_err.str(), "");
  std::vector<int32_t> in_order(32);
  for (int32_t r = 0; r < 32; ++r) in_order[static_cast<size_t>(r)] = r;
  EXPECT_EQ(asked, in_order);

  std::ostringstream out, err;
  // No rows is below the smallest size, so the call returns 0 and creates no file. The message
  // gives the size as rows x cols, hence 0x48.
  EXPECT_EQ(write_jpeg_rows(0, 48, 3, [](int32_t, uint8_t*) {}, path("none.jpg"), out, err), 0);
  EXPECT_EQ(err.str(), "<write_Image-error>: could not write file " + path("none.jpg") +
                           ": size 0x48 outside 1..65500 rows and cols\n");
  EXPECT_FALSE(fs::exists(path("none.jpg")));
}

// A new file gets 0666 less the umask; a symbolic link is written through:
// the file it leads to is replaced and keeps its permission bits, and the
// link stays.
TEST_F(WriteImage, NewFileFollowsTheUmaskAndASymlinkIsWrittenThrough) {
  const std::string target = path("color.jpg");
  const std::string elsewhere = path("elsewhere.jpg");
  // The umask belongs to the whole process, so it is put back right after the write and before any
  // ASSERT could leave the test early. 0666 without the bits of 027 is 0640, the mode expected
  // below.
  const mode_t old_mask = umask(027);
  std::ostringstream out, err;
  const int written = write_Image(quadrants(), elsewhere, 0, 0, JPG, 0, out, err);
  umask(old_mask);
  ASSERT_EQ(written, 1) << err.str();
  struct stat st {};
  ASSERT_EQ(stat(elsewhere.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);

  write("elsewhere.jpg", "keep the bits");
  // 0604 differs from the 0640 the first write produced, so finding it again after the second
  // write shows that the bits were taken over from the file being replaced.
  ASSERT_EQ(chmod(elsewhere.c_str(), 0604), 0);
  // The link's text is relative, so it is resolved from the folder that holds the link and not
  // from the working directory.
  fs::create_symlink("elsewhere.jpg", target);
  ASSERT_EQ(write_Image(quadrants(), target, 0, 0, JPG, 0, out, err), 1) << err.str();
  EXPECT_TRUE(fs::is_symlink(target));
  EXPECT_EQ(read_file(elsewhere).substr(0, 2), "\xFF\xD8");
  ASSERT_EQ(stat(elsewhere.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0604u);
  EXPECT_EQ(names(), (std::vector<std::string>{"color.jpg", "elsewhere.jpg"}));
}

TEST_F(WriteImage, UnopenableTargetGivesBothMessages) {
  struct Case {
    const char* what;
    std::string target;
    std::string reason;
  };
  write("plain-file", "x");
  fs::create_directory(path("dir.jpg"));
  // The file inside lets the end of the test see that the folder standing in the target's place
  // was neither replaced nor emptied.
  write("dir.jpg/inside", "x");
  const Case cases[] = {
      {"missing directory", path("no/such/dir/color.jpg"), "No such file or directory"},
      {"parent is a file", path("plain-file/color.jpg"), "Not a directory"},
      {"target is a directory", path("dir.jpg"), "Is a directory"},
  };
  for (const Case& c : cases) {
    std::ostringstream out, err;
    EXPECT_EQ(write_Image(quadrants(), c.target, 0, 0, JPG, 0, out, err), 0) << c.what;
    // Two lines are expected, in this order: the opening step's with the system's reason, then the
    // writer's own. Nothing goes to the output stream, since the size lines belong to a finished
    // write.
    EXPECT_EQ(err.str(), "<openWrite_CVIP-error>: " + c.target + ": " + c.reason + "\n" +
                             "<write_Image-error>: could not open file " + c.target + " for writing.\n\n")
        << c.what;
    EXPECT_EQ(out.str(), "") << c.what;
  }
  EXPECT_EQ(names(), (std::vector<std::string>{"dir.jpg", "plain-file"}));
  EXPECT_EQ(read_file(path("dir.jpg/inside")), "x");
}

// A folder where the temporary file cannot be made: one without write
// permission and, since permissions do not bind root, one removed from under
// the path (the earlier file then sits in the folder above it).
TEST_F(WriteImage, UnwritableDirectoryKeepsEarlierFile) {
  const std::string earlier = write("color.jpg", "earlier");
  struct Case {
    const char* what;
    std::string target;
    fs::perms folder;  // the permissions of the test's folder meanwhile
    const char* reason;
  };
  std::vector<Case> cases;
  if (geteuid() != 0)
    cases.push_back({"no write permission", earlier, fs::perms::owner_read | fs::perms::owner_exec,
                     "Permission denied"});
  fs::create_directory(path("gone"));
  cases.push_back({"folder removed", path("gone/color.jpg"), fs::perms::owner_all, "No such file or directory"});
  // The folder is removed before the loop runs, so both cases can expect color.jpg as the only
  // name left.
  fs::remove(path("gone"));
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // Read and execute without write still let the earlier file be found and read, but no new name
    // can be made in the folder.
    fs::permissions(dir_, k.folder);
    std::ostringstream out, err;
    const int written = write_Image(quadrants(), k.target, 0, 0, JPG, 0, out, err);
    // Restored before the checks, so that the folder can be cleaned up afterwards even when one of
    // them fails.
    fs::permissions(dir_, fs::perms::owner_all);
    EXPECT_EQ(written, 0);
    EXPECT_EQ(err.str(), "<openWrite_CVIP-error>: " + k.target + ": " + k.reason + "\n" +
                             "<write_Image-error>: could not open file " + k.target + " for writing.\n\n");
    EXPECT_EQ(read_file(earlier), "earlier");
    EXPECT_EQ(names(), (std::vector<std::string>{"color.jpg"}));
  }
}

TEST_F(WriteImage, FailureWhileWritingKeepsEarlierFile) {
  const std::string target = write("color.jpg", "earlier");
  // A file size limit far below the encoded size stands in for a full disk.
  rlimit saved {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit tight = saved;
  // Only the soft limit is lowered. The hard limit stays as it was, so the process may raise the
  // soft one again without privileges.
  tight.rlim_cur = 100;
  // Going over the limit raises SIGXFSZ, whose default action ends the process. With the signal
  // ignored, the write call fails with an error instead and the writer has to deal with it.
  void (*old_handler)(int) = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tight), 0);
  std::ostringstream out, err;
  const int written = write_Image(quadrants(), target, 0, 0, JPG, 0, out, err);
  // The limit holds for every file the process writes, so it and the signal handler are restored
  // before any check can report something.
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, old_handler);

  EXPECT_EQ(written, 0);
  // rfind with position 0 matches only at the start, so this tests the prefix and leaves the
  // reason after it open.
  EXPECT_EQ(err.str().rfind("<write_Image-error>: could not write file " + target + ": ", 0), 0u) << err.str();
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(read_file(target), "earlier");
  EXPECT_EQ(names(), (std::vector<std::string>{"color.jpg"}));
}

TEST_F(WriteImage, RefusedPicturesLeaveEarlierFile) {
  const std::string target = write("color.jpg", "earlier");
  struct Case {
    const char* what;
    ImagePtr image;
    ImageFormat format;
  };
  // Not const, because the loop moves each picture out of its row. 70000 columns exceed the
  // writer's limit of 65500, and the PPM row carries a valid picture so that only the format can
  // be the cause of refusal.
  Case cases[] = {
      {"two bands", new_Image(PPM, RGB, 2, 4, 4, CVIP_BYTE, REAL), JPG},
      {"no rows", new_Image(PPM, RGB, 3, 0, 4, CVIP_BYTE, REAL), JPG},
      {"too wide for JPEG", new_Image(PGM, GRAY_SCALE, 1, 1, 70000, CVIP_BYTE, REAL), JPG},
      {"format other than JPEG", quadrants(), PPM},
      {"no picture", nullptr, JPG},
  };
  for (Case& c : cases) {
    std::ostringstream out, err;
    EXPECT_EQ(write_Image(std::move(c.image), target, 0, 0, c.format, 0, out, err), 0) << c.what;
    EXPECT_EQ(err.str().rfind("<write_Image-error>: ", 0), 0u) << c.what << ": " << err.str();
    EXPECT_EQ(out.str(), "") << c.what;
  }
  EXPECT_EQ(read_file(target), "earlier");
  EXPECT_EQ(names(), (std::vector<std::string>{"color.jpg"}));
}

TEST_F(WriteImage, RelativePathWritesIntoWorkingDirectory) {
  const fs::path before = fs::current_path();
  // The bare name below has no folder part, so the file must land in the current directory. That
  // is shared by the whole process and is set back before the checks.
  fs::current_path(dir_);
  std::ostringstream out, err;
  const int written = write_Image(quadrants(), "color.jpg", 0, 0, JPG, 0, out, err);
  fs::current_path(before);
  EXPECT_EQ(written, 1) << err.str();
  EXPECT_EQ(names(), (std::vector<std::string>{"color.jpg"}));
}

}  // namespace
