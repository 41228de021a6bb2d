#pragma once
// Sheet pictures from files: BMP, PNG and JPEG, told apart by their first
// bytes rather than the file name. Every form becomes the 24-bit picture;
// transparency is laid over white so that see-through areas never read as
// ink. Damaged, truncated or oversized files are refused with a FileError
// naming the file and the fault; nothing is allocated for a size the picture
// could not have.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "imaging/Picture.h"

namespace kestrelo {

// `name` only labels errors.
Picture DecodePng(std::span<const std::uint8_t> bytes, const std::string& name = "PNG data");
// Baseline and progressive, grey and colour; CMYK is refused.
Picture DecodeJpeg(std::span<const std::uint8_t> bytes, const std::string& name = "JPEG data");
// Chooses the decoder by the signature at the start of the bytes.
Picture DecodePicture(std::span<const std::uint8_t> bytes, const std::string& name = "picture");
Picture ReadPicture(const std::filesystem::path& path);

// True for the extensions a folder scan picks up: .bmp .png .jpg .jpeg in any case.
bool IsPictureFileName(const std::filesystem::path& path);

}  // namespace kestrelo
