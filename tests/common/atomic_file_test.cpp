/*
 * Tests WriteFileAtomically, ReadWholeFile and IsSameFile inside a TempFolder. Writing through a
 * symlink rewrites its target and keeps the link, even when the target does not exist yet. A
 * rewrite keeps the old file's permissions, while a new file follows the umask. Folders, FIFOs and
 * devices are refused with a FileError naming the path and the reason, and IsSameFile looks
 * through links and different spellings of a path.
 */
#include "common/AtomicFile.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "common/Error.h"
#include "tests/common/TempFolder.h"

namespace kestrelo {
namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;

// Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the file-type
// bits, so the result compares directly with a value like 0640.
mode_t ModeOf(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(stat(p.c_str(), &st), 0);
  return st.st_mode & 07777;
}

// Returns the message of a FileError thrown by f, or "no error". Any other exception passes
// through to the test.
std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const FileError& e) {
    return e.what();
  }
  return "no error";
}

TEST(AtomicFile, ALinkKeepsPointingAtItsRewrittenTarget) {
  TempFolder dir;
  WriteFileAtomically(dir / "target.csv", "old");
  fs::create_symlink("target.csv", dir / "link.csv");
  WriteFileAtomically(dir / "link.csv", "new");
  EXPECT_TRUE(fs::is_symlink(dir / "link.csv"));
  EXPECT_EQ(ReadWholeFile(dir / "target.csv"), "new");
  // A link to a file not there yet creates the file.
  fs::create_symlink("later.csv", dir / "dangling.csv");
  WriteFileAtomically(dir / "dangling.csv", "made");
  EXPECT_TRUE(fs::is_symlink(dir / "dangling.csv"));
  EXPECT_EQ(ReadWholeFile(dir / "later.csv"), "made");
}

TEST(AtomicFile, PermissionsComeFromTheOldFileOrTheUmask) {
  TempFolder dir;
  WriteFileAtomically(dir / "kept", "1");
  fs::permissions(dir / "kept", fs::perms(0640));
  WriteFileAtomically(dir / "kept", "2");
  EXPECT_EQ(ModeOf(dir / "kept"), 0640u);

  // With umask 027 no group-write or other bits can survive, so the expected 0640 shows the new
  // file took its mode from the mask. The old mask is restored at once so later tests are
  // unaffected.
  const mode_t before = umask(027);
  WriteFileAtomically(dir / "new", "1");
  umask(before);
  EXPECT_EQ(ModeOf(dir / "new"), 0640u);
}

TEST(AtomicFile, OnlyRegularFilesAreReplacedOrRead) {
  TempFolder dir;
  fs::create_directory(dir / "folder");
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  // Each refusal leaves the existing entry as it was; the FIFO is still a FIFO afterwards rather
  // than a regular file put in its place.
  EXPECT_THAT(ErrorOf([&] { WriteFileAtomically(dir / "folder", "x"); }),
              HasSubstr("is a folder"));
  EXPECT_THAT(ErrorOf([&] { WriteFileAtomically(dir / "fifo", "x"); }),
              HasSubstr("fifo: is not a regular file"));
  EXPECT_TRUE(fs::is_fifo(dir / "fifo"));
  // Reading a FIFO without a writer, or a device, would never end.
  EXPECT_THAT(ErrorOf([&] { ReadWholeFile(dir / "fifo"); }), HasSubstr("is not a regular file"));
  EXPECT_THAT(ErrorOf([&] { ReadWholeFile("/dev/zero"); }),
              HasSubstr("/dev/zero: is not a regular file"));
  EXPECT_THAT(ErrorOf([&] { ReadWholeFile(dir / "folder"); }), HasSubstr("is a folder"));
  // Nothing was left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 2);
}

TEST(AtomicFile, SameFileSeesThroughLinksAndOtherSpellings) {
  TempFolder dir;
  WriteFileAtomically(dir / "a", "1");
  fs::create_symlink("a", dir / "link");
  EXPECT_TRUE(IsSameFile(dir / "a", dir / "link"));
  EXPECT_TRUE(IsSameFile(dir / "a", dir / "." / "a"));
  // A missing path compares as a different file rather than raising an error.
  EXPECT_FALSE(IsSameFile(dir / "a", dir / "missing"));
  WriteFileAtomically(dir / "b", "1");
  EXPECT_FALSE(IsSameFile(dir / "a", dir / "b"));
}

}  // namespace
}  // namespace kestrelo
