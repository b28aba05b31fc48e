// Damaged and hostile picture files, every decoded format: one clear message,
// status 1, nothing written, an earlier color.jpg left intact.
#include <gtest/gtest.h>

#include <zlib.h>

#include "driver/pipeline.h"
#include "run_program.h"

namespace polyarc::detail {}
using namespace polyarc::detail;

namespace {

// The table below patches these seeds at fixed byte offsets, so replacing a corpus file with one
// of another layout can move the fault or lose it.
std::string seed(const std::string& name) {
  return read_file(fs::path(POLYARC_SOURCE_DIR) / "fuzz" / "corpus" / "fuzz_read_image" / name);
}

// Overwrites as many bytes as `with` holds, so the length and all later offsets stay as they were.
// The argument is a copy, which leaves the caller's seed whole for the next row. A patch with zero
// bytes must be given as a std::string with an explicit length, since a plain literal would end at
// its first zero.
std::string patched(std::string bytes, size_t at, const std::string& with) {
  bytes.replace(at, with.size(), with);
  return bytes;
}

// Callers pass size() minus a few bytes; a seed shorter than that would wrap the unsigned
// subtraction to a huge count, and substr would then return the whole file, undamaged.
std::string cut(const std::string& bytes, size_t keep) { return bytes.substr(0, keep); }

// A one-frame GIF of 3 x 1 pixels with `colours` palette entries (2 or 4)
// and the given pixel indices, coded with a clear code before every pixel
// so every code is 3 bits wide.
std::string gif(int colours, std::vector<int> indices) {
  std::string out = "GIF89a";
  // Width 3 and height 1 as little-endian 16-bit numbers. The explicit length keeps the zero
  // bytes.
  out += std::string("\x03\x00\x01\x00", 4);
  // The top bit announces a global palette and the low three bits give its size as 2^(bits + 1):
  // 0x80 means 2 entries, 0x81 means 4.
  out += static_cast<char>(colours == 2 ? 0x80 : 0x81);
  out += std::string("\x00\x00", 2);
  // Each entry is the same grey, three bytes long. With 4 entries the header and palette take 13 +
  // 12 = 25 bytes, so cutting the file at 20 ends inside the palette.
  out += std::string(static_cast<size_t>(colours) * 3, '\x7f');
  // The image descriptor, then the minimum code size 2. After a 4-entry palette the comma is at
  // byte 25 and the frame's width and height are at bytes 30 to 33, which is where the oversized
  // cases patch.
  out += std::string(",\x00\x00\x00\x00\x03\x00\x01\x00\x00\x02", 11);
  std::vector<int> codes;
  // With a minimum code size of 2, code 4 is clear and code 5 is end. Clearing before each pixel
  // keeps the decoder's table from growing, which would widen the codes. Indices {0, 1, 2} become
  // 4 0 4 1 4 2 5.
  for (int v : indices) codes.insert(codes.end(), {4, v});
  codes.push_back(5);
  uint32_t bits = 0, n = 0;
  std::string stream;
  // Codes are packed lowest bit first. At most 7 bits wait between rounds, so `bits` never holds
  // more than 10.
  for (int c : codes) {
    bits |= static_cast<uint32_t>(c) << n;
    n += 3;
    while (n >= 8) {
      stream += static_cast<char>(bits & 0xff);
      bits >>= 8;
      n -= 8;
    }
  }
  // Three pixels give 7 codes or 21 bits: two full bytes and 5 bits left over, flushed here as a
  // third byte.
  if (n) stream += static_cast<char>(bits & 0xff);
  // One data sub-block with a single length byte, so the stream must stay within 255 bytes; a
  // zero-length block and the trailer follow.
  out += static_cast<char>(stream.size()) + stream + std::string("\x00;", 2);
  return out;
}

// A PNG whose IHDR chunk (at byte 8) declares `width` x `height`, with its
// checksum made anew so that only the size is wrong.
std::string png_with_size(std::string png, uint32_t width, uint32_t height) {
  for (int i = 0; i < 4; ++i) {
    // PNG stores numbers with the highest byte first: 10000 is written as 00 00 27 10.
    png[16 + i] = static_cast<char>(width >> (24 - 8 * i));
    png[20 + i] = static_cast<char>(height >> (24 - 8 * i));
  }
  // The checksum covers the 4-byte chunk type and the 13 data bytes, 17 from byte 12 on, but not
  // the length field before them. It is stored right behind, at byte 29.
  const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(png.data() + 12), 17);
  for (int i = 0; i < 4; ++i) png[29 + i] = static_cast<char>(crc >> (24 - 8 * i));
  return png;
}


// A damaged file and the decoder's reason for refusing it: each file
// carries one fault, so that a check dropped from a decoder turns its row red.
struct BadCase {
  // Shown when a check fails, but also compared in the loop: the row called "unknown magic"
  // expects another closing message, so renaming it breaks that row.
  const char* name;
  std::string bytes;
  const char* reason;  // part of the decoder's message
};

TEST(BadInput, EveryFormatFailsCleanlyAndKeepsTheEarlierOutput) {
  const std::string p6 = seed("p6.ppm"), p5 = seed("p5.pgm"), p4 = seed("p4.pbm"), tif = seed("rgb.tif"),
                    ras = seed("rgb24.ras"), rgb = seed("verbatim.rgb"), jpg = seed("jfif.jpg"),
                    png = seed("rgb.png"), webp = seed("lossless-alpha.webp"), bmp = seed("rgb24.bmp"),
                    rle8 = seed("rle8.bmp");
  // The TIFF directory entry for compression, little-endian: tag 0x0103, type 3, count 1, value 1.
  // The value starts 8 bytes in, so a patch there with 39 30 makes it 0x3039, which is 12345.
  const std::string tiff_compression_entry("\x03\x01\x03\x00\x01\x00\x00\x00\x01\x00", 10);
  const size_t compression_at = tif.find(tiff_compression_entry);
  // Without this stop, npos + 8 would wrap around to 7 and the patch would land in the file's
  // header.
  ASSERT_NE(compression_at, std::string::npos);
  // An index changes bits inside a 3-bit code, never the length of the file, so a GIF with index 3
  // differs from one with index 2 in its pixel data alone.
  ASSERT_EQ(gif(4, {0, 1, 3}).size(), gif(4, {0, 1, 2}).size());

  // Offsets follow each format's header: Sun raster has big-endian width, depth and type at 4, 12
  // and 20; SGI has storage and sample size in bytes 2 and 3 and data from 512, so 520 bytes leave
  // 8 of data. The text headers of 5 x 3 pixels come with 45 bytes, or 90 where two-byte samples
  // would be needed, so that missing data is not the reason for refusal.
  const BadCase cases[] = {
      {"unknown magic", "P9\n5 3\n255\n" + std::string(45, 'x'), "<read_Image-error>: not a valid CVIP image format"},
      {"ppm truncated header", "P6\n5", "EOF / read error"},
      {"ppm truncated data", cut(p6, p6.size() - 4), "too short for a 3x5 picture"},
      {"ppm zero width", "P6\n0 3\n255\n", "Width is zero"},
      {"ppm over the size limit", "P6\n70000 70000\n255\n" + std::string(64, 'x'),
       "70000x70000 pixels exceeds the limit"},
      {"ppm maxval 0", "P6\n5 3\n0\n" + std::string(45, 'x'), "maxval of input image is zero"},
      {"ppm maxval above 65535", "P6\n5 3\n70000\n" + std::string(90, 'x'),
       "maxval of input image (70000) is too large"},
      {"pgm truncated data", cut(p5, p5.size() - 2), "too short for a 3x5 picture"},
      {"pbm truncated data", cut(p4, p4.size() - 1), "too short for a 3x5 picture"},
      {"tiff unknown compression", patched(tif, compression_at + 8, std::string("\x39\x30", 2)),
       "unsupported compression scheme 12345"},
      {"tiff truncated", cut(tif, 30), "Can not read TIFF directory"},
      {"gif palette index out of range", gif(2, {0, 1, 3}), "pixel index 3 beyond the 2-entry colour map"},
      {"gif truncated", cut(gif(4, {0, 1, 2}), 20), "truncated header"},
      {"gif size beyond what its data can hold", patched(gif(4, {0, 1, 2}), 30, std::string("\x10\x27\x10\x27", 4)),
       "needs more data than the file holds"},
      {"ras unknown type", patched(ras, 20, std::string("\x00\x00\x00\x09", 4)), "unsupported type (compression) 9"},
      {"ras zero width", patched(ras, 4, std::string("\x00\x00\x00\x00", 4)), "zero width or height"},
      {"ras bad depth", patched(ras, 12, std::string("\x00\x00\x00\x07", 4)), "unsupported depth 7"},
      {"ras truncated data", cut(ras, ras.size() - 5), "truncated pixel data"},
      {"iris unknown storage", patched(rgb, 2, "\x09"), "unknown storage (compression) 9"},
      {"iris bad bytes per sample", patched(rgb, 3, "\x03"), "bad bytes per sample 3"},
      {"iris truncated", cut(rgb, 520), "truncated pixel data"},
      {"jpeg truncated", cut(jpg, jpg.size() / 2), "Premature end of JPEG file"},
      {"png checksum wrong", patched(png, 29, std::string("\x00\x00\x00\x00", 4)), "IHDR: CRC error"},
      {"png truncated", cut(png, png.size() - 20), "truncated file"},
      {"png zero width", png_with_size(png, 0, 3), "Invalid IHDR data"},
      {"png size beyond what its data can hold", png_with_size(png, 10000, 10000), "declared size 10000x10000 needs more data than the file holds"},
      {"webp truncated", cut(webp, webp.size() - 6), "damaged or truncated data"},
      {"webp bad lossless signature", patched(webp, 20, "\x2e"), "WebP: bad.img: damaged data"},
      {"bmp truncated data", cut(bmp, bmp.size() - 5), "truncated pixel data"},
      {"bmp zero width", patched(bmp, 18, std::string("\x00\x00\x00\x00", 4)), "zero or negative width or zero height"},
      {"bmp unknown compression", patched(bmp, 30, "\x05"), "unsupported compression 5 at depth 24"},
      {"bmp run-length index beyond the table", patched(rle8, rle8.size() - 5, "\x07"), "pixel index 7 beyond the 2-entry colour table"},
  };
  Sandbox box;
  for (const BadCase& c : cases) {
    // Written anew for each row, so that one row overwriting it does not make the later rows fail
    // too.
    write_file(box.dir / "color.jpg", "keep me");
    write_file(box.dir / "bad.img", c.bytes);
    RunResult r = box.run({"5", "bad.img", "10", "20", "0"});
    EXPECT_EQ(r.status, 1) << c.name << "\n" << r.err;
    EXPECT_NE(r.err.find("<init_Image-error>: no se puede leer el archivo imagen\n"), std::string::npos)
        << c.name << "\n" << r.err;
    // Limits the whole report to four lines, so a decoder that repeats its warnings fails here
    // even when its reason is right.
    EXPECT_LE(std::count(r.err.begin(), r.err.end(), '\n'), 4) << c.name << "\n" << r.err;
    // Once a format is recognised, the last line points back to the decoder's own message; with an
    // unknown magic no decoder ran, and the last line lists the formats instead.
    const bool recognised = std::string(c.name) != "unknown magic";
    EXPECT_TRUE(r.err.ends_with(recognised ? " file (the decoder's line above says why)\n"
                                           : ": not a picture format polyarc reads (PPM, PGM, PBM, PNG, JPEG, "
                                             "TIFF, GIF, BMP, WebP, Sun raster, SGI)\n"))
        << c.name << "\n" << r.err;
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << c.name << "\n" << r.err;
    EXPECT_EQ(r.out, "") << c.name;
    EXPECT_EQ(read_file(box.dir / "color.jpg"), "keep me") << c.name;
  }
  // The runs above do not pass --no-view, so it is their failure and not that option that must
  // leave this log empty.
  EXPECT_EQ(box.visor_log(), "");
  // A tiny file declaring a huge frame is refused before anything is allocated.
  write_file(box.dir / "huge.gif", patched(gif(4, {0, 1, 2}), 30, std::string("\x10\x27\x10\x27", 4)));
  // The table row looked for the reason only; here the format, the file name and the declared size
  // must be in the message as well.
  RunResult huge = box.run({"1", "huge.gif", "0", "2", "0"});
  EXPECT_NE(huge.err.find("GIF: huge.gif: declared size 10000x10000 needs more data than the file holds"),
            std::string::npos) << huge.err;
  // The untouched seeds themselves are fine pictures (so each case fails for
  // the damage it carries).
  write_file(box.dir / "good.gif", gif(4, {0, 1, 3}));
  // The same indices that were refused with 2 palette entries are valid with 4. Only the absence
  // of the reading error is checked, not the exit status.
  RunResult good = box.run({"--no-view", "1", "good.gif", "0", "2", "0"});
  EXPECT_EQ(good.err.find("init_Image"), std::string::npos) << good.err;
}

TEST(BadInput, HugePopulationFailsWithTheAllocationMessage) {
  Sandbox box;
  write_file(box.dir / "color.jpg", "keep me");
  // 2147483646 is the largest population the command line accepts, so the run gets past the
  // argument checks and fails at the allocation. The message is looked for in standard output, not
  // in the error text.
  RunResult r = box.run({"--no-view", "5", example("ring.ppm"), "1", "2147483646", "0"});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.out.find("No hay suficiente memoria\n"), std::string::npos) << r.out;
  EXPECT_EQ(read_file(box.dir / "color.jpg"), "keep me");
}

// Only a refusal ends a run with 2; every other failure ends it with 1.
TEST(ExitStatus, OfEveryFailureKind) {
  // Written out by hand: a new StageFailure value is not tested until it gets a row here.
  const std::pair<StageFailure, int> cases[] = {
      {StageFailure::unusable_picture, 1}, {StageFailure::no_outline, 1},
      {StageFailure::out_of_memory, 1},    {StageFailure::unwritable_output, 1},
      {StageFailure::refused, 2},
  };
  for (const auto& [failure, status] : cases) EXPECT_EQ(exit_status(failure), status) << static_cast<int>(failure);
}

}  // namespace
