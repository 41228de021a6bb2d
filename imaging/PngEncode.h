#pragma once
// Pictures kept for later look-ups (the sheets of a grading session) are
// stored as PNG: lossless, and small for the mostly black-and-white sheets.
#include <string>

#include "imaging/Picture.h"

namespace kestrelo {

// The picture as PNG bytes: with a palette when it has at most 256 colours,
// else 8-bit RGB. The fast compression level is chosen: the encoding runs once
// per recorded sheet. Throws Error.
std::string EncodePng(const Picture& picture);

}  // namespace kestrelo
