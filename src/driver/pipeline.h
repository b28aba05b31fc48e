// The program: command line, reading and showing the picture, binarization
// and the fixed order of the stages.
#pragma once

#include <ostream>
#include <string>

#include "imaging/image.h"

// Runs the program with its argument vector; returns the exit status:
// 0 when the picture was written, 1 when the run ended without writing it,
// 2 for a refused command line (or an M the picture cannot give).
int polyarc_main(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

// Reads the picture; on success starts the viewer on it when `show` is 1.
// Null after the "init_Image" report on `err`.
ImagePtr init_Image(int show, const std::string& path, std::ostream& err);

// Starts `visor` (found on PATH) with `path` as its one argument, no shell in
// between, and waits for it. A viewer that cannot be started is ignored.
void show_image(const std::string& path);

// Band 0 becomes 255 where a sample exceeds level mod 256, else 0.
Image& threshold_image(Image& image, unsigned int level);
