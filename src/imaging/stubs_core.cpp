// Temporary stand-ins until the readers and the writer land.
#include "imaging/decoders.h"
#include "imaging/imaging.h"

// Gives -1 for any string and writes nothing to the stream.
int detect_format(const std::string&, std::ostream&) { return -1; }
ImagePtr read_Image(const std::string&, int, std::ostream&) { return nullptr; }
// The picture is taken by value, so this function's handle to it is gone on return, though null
// comes back.
ImagePtr CVIPluminance(ImagePtr, std::ostream&, std::ostream&) { return nullptr; }
int write_Image(ImagePtr, const std::string&, int, int, ImageFormat, int, std::ostream&, std::ostream&) { return 0; }
ImagePtr read_pnm(const std::string&, ImageFormat, int, std::ostream&) { return nullptr; }
ImagePtr read_jpeg(const std::string&, int, std::ostream&) { return nullptr; }
