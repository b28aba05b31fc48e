// Temporary stand-ins until the decoders land.
#include "imaging/decoders.h"

// Like the three below, gives null for any arguments and prints nothing, so callers must test the
// pointer.
ImagePtr read_tiff(const std::string&, int, std::ostream&) { return nullptr; }
ImagePtr read_gif(const std::string&, int, std::ostream&) { return nullptr; }
ImagePtr read_ras(const std::string&, int, std::ostream&) { return nullptr; }
ImagePtr read_iris(const std::string&, int, std::ostream&) { return nullptr; }
