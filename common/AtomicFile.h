#pragma once
// Files we write never end half-written: the bytes go to a temporary file in
// the same folder, are flushed, and the temporary file is renamed over the
// target. A failure leaves the old file as it was and throws FileError.
// A symbolic link is followed and its target replaced; a target that is
// there but no regular file (a folder, a device) is refused. A replaced file
// keeps its permissions; a new one gets 0666 less the umask.
#include <filesystem>
#include <string>
#include <string_view>

namespace kestrelo {

void WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes);

// True when both names exist and are the same file (links followed).
bool IsSameFile(const std::filesystem::path& a, const std::filesystem::path& b);

// The whole file; throws FileError when it cannot be read or is no regular
// file (a device, a FIFO or a folder might never end).
std::string ReadWholeFile(const std::filesystem::path& path);

}  // namespace kestrelo
