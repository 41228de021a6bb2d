/*
 * Tests GstFrameSource against inputs that GStreamer itself writes during the test: video files,
 * numbered picture sequences, live and endless pipelines, and damaged or unsuitable sources.
 * RunToEnd runs a producer pipeline into a file. The fixture skips every test when GStreamer or
 * any needed element is absent. Each test reads frames through Next, where an empty optional means
 * the end and a thrown Error means failure, and checks sizes and colours with Solid.
 * FrameOriginTest checks how a command-line argument is sorted into a kind of source.
 */
#include "capture/GstFrameSource.h"

#include <gmock/gmock.h>
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "common/AtomicFile.h"
#include "common/Error.h"
#include "tests/common/TempFolder.h"

namespace kestrelo {
namespace {

using ::testing::HasSubstr;

// Only a broken source waits this long; a working one answers at once.
constexpr int kWaitMs = 5000;

// These are the elements used by the producer pipelines and by the sources under test; SetUp skips
// the fixture if any of them is not installed, so a thin installation does not fail.
constexpr const char* kNeededElements[] = {
    "videotestsrc", "videoconvert", "appsink",      "filesrc", "filesink",     "decodebin",
    "jpegenc",      "jpegdec",      "pngenc",       "pngdec",  "multifilesrc", "avimux",
    "avidemux",     "v4l2src",      "audiotestsrc", "wavenc",  "matroskamux",  "matroskademux"};

// Runs a pipeline that writes a file to its end; empty when it got there.
std::string RunToEnd(const std::string& description) {
  // A parse can report an error and still return a partly built element, so the error branch also
  // releases raw before returning the message.
  GError* error = nullptr;
  GstElement* raw = gst_parse_launch(description.c_str(), &error);
  if (error) {
    std::string why = error->message;
    g_error_free(error);
    if (raw) gst_object_unref(gst_object_ref_sink(raw));
    return why;
  }
  // gst_parse_launch returns a floating reference; sinking it makes the single unref at the end
  // the owner's release.
  GstElement* pipeline = GST_ELEMENT(gst_object_ref_sink(raw));
  GstBus* bus = gst_element_get_bus(pipeline);
  std::string problem;
  if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
    problem = "does not start";
  } else {
    // Blocks up to 10 seconds for end-of-stream or an error, whichever comes first; all other bus
    // messages are filtered out.
    GstMessage* msg = gst_bus_timed_pop_filtered(
        bus, 10 * GST_SECOND, static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    // The result stays empty only when end-of-stream arrived in time; a timeout gives "does not
    // end" and an error message gives "failed".
    if (!msg) problem = "does not end";
    // Asked of the library rather than read from the message: a race detector
    // cannot follow how the bus hands messages over, and is told to trust the
    // library's own reads (tests/tsan.supp).
    if (msg && gst_message_has_name(msg, "GstMessageError")) problem = "failed";
    if (msg) gst_message_unref(msg);
  }
  // The pipeline is brought to the NULL state before its last reference is dropped, which
  // GStreamer requires before an element is freed.
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(bus);
  gst_object_unref(pipeline);
  return problem;
}

std::string ReadFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  // Reads the whole file as raw bytes; a file that cannot be opened yields an empty string.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every pixel within `tolerance` of the colour, given in BGR order.
::testing::AssertionResult Solid(const Picture& p, int blue, int green, int red, int tolerance) {
  for (int y = 0; y < p.Height(); ++y) {
    for (int x = 0; x < p.Width(); ++x) {
      const std::uint8_t* px = p.Pixel(x, y);
      // The bytes are promoted to int, so the differences may be negative and abs compares each
      // channel on both sides; the first pixel off in any channel ends the check and is named in
      // the failure.
      if (std::abs(px[0] - blue) > tolerance || std::abs(px[1] - green) > tolerance ||
          std::abs(px[2] - red) > tolerance) {
        return ::testing::AssertionFailure() << "pixel (" << x << "," << y << ") is B" << int(px[0])
                                             << " G" << int(px[1]) << " R" << int(px[2]);
      }
    }
  }
  return ::testing::AssertionSuccess();
}

class GstFrameSourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // An empty reason means GStreamer can be used; any other text is shown as the reason for the
    // skip.
    const std::string why = GstFrameSource::Unavailable();
    if (!why.empty()) GTEST_SKIP() << why;
    std::string missing;
    for (const char* name : kNeededElements) {
      GstElementFactory* f = gst_element_factory_find(name);
      if (f) {
        gst_object_unref(f);
      } else {
        // Builds a comma-separated list, with no comma before the first name.
        missing += std::string(missing.empty() ? "" : ", ") + name;
      }
    }
    if (!missing.empty()) GTEST_SKIP() << "GStreamer elements missing: " << missing;
  }

  void Write(const std::string& producer, const std::filesystem::path& file) {
    // The quotes around the location keep a temporary path with spaces as one property value; a
    // failing ASSERT here returns only from Write, not from the test.
    ASSERT_EQ(RunToEnd(producer + " ! filesink location=\"" + file.string() + "\""), "")
        << producer;
  }

  TempFolder folder_;
};

TEST_F(GstFrameSourceTest, VideoFileGivesEveryFrameThenEnds) {
  const std::filesystem::path file = folder_ / "clip.avi";
  Write(
      "videotestsrc num-buffers=12 pattern=blue "
      "! video/x-raw,width=320,height=240,framerate=25/1 ! jpegenc ! avimux",
      file);

  GstFrameSource source(FrameOrigin::VideoFile(file), kWaitMs);
  EXPECT_FALSE(source.Live());
  ASSERT_TRUE(source.FrameRate().has_value());
  // 25 frames per second is the framerate=25/1 that the producer wrote into the file.
  EXPECT_DOUBLE_EQ(*source.FrameRate(), 25.0);
  for (int i = 0; i < 12; ++i) {
    SCOPED_TRACE(i);
    std::optional<Picture> frame = source.Next(kWaitMs);
    ASSERT_TRUE(frame.has_value());
    ASSERT_EQ(frame->Width(), 320);
    ASSERT_EQ(frame->Height(), 240);
    EXPECT_TRUE(Solid(*frame, 255, 0, 0, 24));  // JPEG is near, not exact
  }
  // Asked twice to show that the end stays an end rather than turning into an error.
  EXPECT_FALSE(source.Next(kWaitMs).has_value());
  EXPECT_FALSE(source.Next(kWaitMs).has_value());
  EXPECT_EQ(source.FramesRead(), 12);
}

// 33 pixels make rows of 99 bytes, which GStreamer pads to 100: a copy that
// ignores the row stride shears the picture and mixes up the channels.
TEST_F(GstFrameSourceTest, PictureSequenceGivesFramesInOrder) {
  struct Case {
    const char* ext;
    const char* encoder;
    int first;      // the sequence may start at 0 or at 1
    int tolerance;  // JPEG is lossy
  };
  // The PNG sequence starts at 0000 and the JPEG one at 0001, so both starting numbers must be
  // found.
  const Case cases[] = {{"png", "pngenc", 0, 0}, {"jpg", "jpegenc", 1, 24}};
  struct Colour {
    const char* pattern;
    int blue, green, red;
  };
  const Colour colours[] = {{"red", 0, 0, 255}, {"green", 0, 255, 0}, {"blue", 255, 0, 0}};

  for (const Case& c : cases) {
    SCOPED_TRACE(c.ext);
    const std::filesystem::path folder = folder_ / c.ext;
    std::filesystem::create_directory(folder);
    for (int i = 0; i < 3; ++i) {
      char name[16];
      // For example, first 1 and ext "jpg" give "0001.jpg" for i = 0.
      std::snprintf(name, sizeof name, "%04d.%s", c.first + i, c.ext);
      Write(std::string("videotestsrc num-buffers=1 pattern=") + colours[i].pattern +
                " ! video/x-raw,format=RGB,width=33,height=17 ! " + c.encoder,
            folder / name);
    }

    GstFrameSource source(
        FrameOrigin::PictureSequence((folder / (std::string("%04d.") + c.ext)).string()), kWaitMs);
    for (const Colour& colour : colours) {
      SCOPED_TRACE(colour.pattern);
      std::optional<Picture> frame = source.Next(kWaitMs);
      ASSERT_TRUE(frame.has_value());
      ASSERT_EQ(frame->Width(), 33);
      ASSERT_EQ(frame->Height(), 17);
      // The frames must come red, green, blue, in the order of their numbers; a copy that ignored
      // row padding would fail here even for the lossless PNG.
      EXPECT_TRUE(Solid(*frame, colour.blue, colour.green, colour.red, c.tolerance));
    }
    EXPECT_FALSE(source.Next(kWaitMs).has_value());
  }
}

// A camera that pauses is not at its end: the caller may wait again.
TEST_F(GstFrameSourceTest, LiveSourceTimeoutIsAnError) {
  // At one frame per second the first frame comes well within kWaitMs, but a second within 100 ms
  // cannot, so the short wait must throw rather than report an end.
  GstFrameSource source(
      FrameOrigin::Pipeline(
          "videotestsrc is-live=true ! video/x-raw,width=64,height=48,framerate=1/1"),
      kWaitMs);
  EXPECT_TRUE(source.Live());
  ASSERT_TRUE(source.Next(kWaitMs).has_value());
  try {
    source.Next(100);
    ADD_FAILURE() << "a frame came within 100 ms at 1 frame per second";
  } catch (const Error& e) {
    EXPECT_THAT(e.what(), HasSubstr("no frame within 100 ms from pipeline \"videotestsrc"));
  }
}

// The decoder blocks on the full queue of an unread stream; stopping must
// release it.
TEST_F(GstFrameSourceTest, StopsMidStream) {
  const std::filesystem::path file = folder_ / "long.avi";
  Write(
      "videotestsrc num-buffers=60 pattern=ball ! video/x-raw,width=160,height=120 ! jpegenc "
      "! avimux",
      file);
  // One finite file of 60 frames and one endless pipeline; after three frames both still have
  // frames waiting when the source is destroyed.
  const FrameOrigin origins[] = {
      FrameOrigin::VideoFile(file),
      FrameOrigin::Pipeline("videotestsrc pattern=ball ! video/x-raw,width=160,height=120")};
  for (const FrameOrigin& origin : origins) {
    SCOPED_TRACE(origin.Describe());
    auto source = std::make_unique<GstFrameSource>(origin, kWaitMs);
    EXPECT_FALSE(source->Live());
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(source->Next(kWaitMs).has_value());
    EXPECT_EQ(source->FramesRead(), 3);
    source.reset();
  }
}

TEST_F(GstFrameSourceTest, BadSourcesFailNamingTheSource) {
  // Plain text given a video extension.
  WriteFileAtomically(folder_ / "notes.avi", "1,张三,A B C D\n2,李四,B C D A\n");
  const std::filesystem::path corrupt = folder_ / "corrupt";
  std::filesystem::create_directory(corrupt);
  Write("videotestsrc num-buffers=1 ! video/x-raw,format=RGB,width=8,height=8 ! pngenc",
        corrupt / "0000.png");
  // The first picture is valid, so the failure must come on the second and name it.
  WriteFileAtomically(corrupt / "0001.png", "not a picture");
  // Whole files, the second one damaged inside: the PNG decoder fails on it,
  // the JPEG decoder skips it without a word.
  const std::filesystem::path damaged = folder_ / "damaged";
  std::filesystem::create_directory(damaged);
  for (const char* encoder : {"pngenc", "jpegenc"}) {
    // The first letter tells pngenc from jpegenc.
    const std::string ext = encoder[0] == 'p' ? ".png" : ".jpg";
    for (const char* stem : {"0000", "0001"}) {
      Write(
          std::string("videotestsrc num-buffers=1 ! video/x-raw,format=RGB,width=64,height=48 ! ") +
              encoder,
          damaged / (stem + ext));
    }
    std::string bytes = ReadFile(damaged / ("0001" + ext));
    // Every byte except the first and last 40 is overwritten with two alternating values, so the
    // file stays its full length but its data is damaged.
    for (std::size_t i = 40; i < bytes.size() - 40; ++i) bytes[i] = i % 2 ? '\xFF' : '\xD0';
    WriteFileAtomically(damaged / ("0001" + ext), bytes);
  }
  const std::filesystem::path cut = folder_ / "cut";
  std::filesystem::create_directory(cut);
  Write("videotestsrc num-buffers=1 ! video/x-raw,width=64,height=48 ! jpegenc", cut / "1.jpg");
  // Cut to half its length, so the JPEG ends in the middle of its data.
  std::filesystem::resize_file(cut / "1.jpg", std::filesystem::file_size(cut / "1.jpg") / 2);
  Write("audiotestsrc num-buffers=5 ! wavenc", folder_ / "sound.wav");
  // Video this installation has no decoder for: an MJPEG AVI relabelled H.264.
  const std::filesystem::path h264 = folder_ / "h264.avi";
  Write("videotestsrc num-buffers=2 ! video/x-raw,width=64,height=48 ! jpegenc ! avimux", h264);
  std::string bytes = ReadFile(h264);
  // Each search starts again from the beginning; this terminates because the new code does not
  // contain the old one.
  for (std::size_t at; (at = bytes.find("MJPG")) != std::string::npos;)
    bytes.replace(at, 4, "H264");
  WriteFileAtomically(h264, bytes);

  struct Case {
    const char* what;
    FrameOrigin origin;
    const char* reason;  // a part of the message besides the source's name
  };
  // An empty reason checks only that the source's name appears, since every message contains the
  // empty string.
  const Case cases[] = {
      {"missing file", FrameOrigin::VideoFile(folder_ / "missing.avi"), ""},
      {"text posing as video", FrameOrigin::VideoFile(folder_ / "notes.avi"), ""},
      {"sound only", FrameOrigin::VideoFile(folder_ / "sound.wav"), "no video"},
      {"video without decoder", FrameOrigin::VideoFile(h264), "video/x-h264"},
      {"missing camera", FrameOrigin::Camera("/dev/video99"), ""},
      {"unknown element", FrameOrigin::Pipeline("videotestsrc ! no_such_element"),
       "no_such_element"},
      {"unparsable description", FrameOrigin::Pipeline("videotestsrc ! ! ("), "built"},
      {"no video in description", FrameOrigin::Pipeline("audiotestsrc"), "built"},
      {"BMP sequence", FrameOrigin::PictureSequence((folder_ / "%04d.bmp").string()), "BMP"},
      {"no counter", FrameOrigin::PictureSequence((folder_ / "%s%d.png").string()), "counter"},
      {"no first picture", FrameOrigin::PictureSequence((folder_ / "%04d.png").string()),
       "0001.png"},
      {"corrupt picture", FrameOrigin::PictureSequence((corrupt / "%04d.png").string()),
       "0001.png: not a PNG picture"},
      {"damaged PNG", FrameOrigin::PictureSequence((damaged / "%04d.png").string()), "0001.png: "},
      {"damaged JPEG", FrameOrigin::PictureSequence((damaged / "%04d.jpg").string()), "0001.jpg: "},
      {"cut-short picture", FrameOrigin::PictureSequence((cut / "%d.jpg").string()),
       "1.jpg: JPEG picture cut short"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      GstFrameSource source(c.origin, kWaitMs);
      // Reads to the end; a case passes only if the constructor or one of the calls to Next
      // throws.
      while (source.Next(kWaitMs)) {
      }
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.origin.Text));
      EXPECT_THAT(e.what(), HasSubstr(c.reason));
    }
  }
}

// A cut-off video ends without an error from the decoders, and a sequence
// stops at its first missing number: the frames before are given, then the
// end is an error that says what was not read.
TEST_F(GstFrameSourceTest, AFileNotReadWholeEndsInAnError) {
  const std::string blue =
      "videotestsrc num-buffers=30 pattern=blue ! video/x-raw,width=320,height=240,framerate=25/1 "
      "! jpegenc ! ";
  Write(blue + "avimux", folder_ / "cut.avi");
  Write(blue + "matroskamux", folder_ / "cut.mkv");
  for (const char* name : {"cut.avi", "cut.mkv"})
    std::filesystem::resize_file(folder_ / name, std::filesystem::file_size(folder_ / name) / 2);
  Write(blue + "avimux", folder_ / "whole.avi");
  const std::filesystem::path shots = folder_ / "shots";
  std::filesystem::create_directory(shots);
  // With 4 missing, the sequence gives 1, 2 and 3; 5, 6 and 9 are the three later pictures the
  // error must name, 005 to 009.
  for (int i : {1, 2, 3, 5, 6, 9}) {
    char name[16];
    std::snprintf(name, sizeof name, "%03d.jpg", i);
    Write("videotestsrc num-buffers=1 ! video/x-raw,width=64,height=48 ! jpegenc", shots / name);
  }
  Write("videotestsrc num-buffers=1 ! video/x-raw,width=64,height=48 ! jpegenc", shots / "7.jpg");

  const struct {
    FrameOrigin origin;
    int frames;
    std::string says;  // empty: ends well
  } cases[] = {
      {FrameOrigin::VideoFile(folder_ / "cut.avi"), 14, "ends after 14 of its 30 frames"},
      {FrameOrigin::VideoFile(folder_ / "cut.mkv"), 15, "ends after 0.6 s of its 1.2 s"},
      {FrameOrigin::VideoFile(folder_ / "whole.avi"), 30, ""},
      // "7.jpg" is no name of "%03d.jpg" and does not count.
      {FrameOrigin::PictureSequence((shots / "%03d.jpg").string()), 3,
       "004.jpg is missing: the sequence stops there, and 3 later pictures (" +
           (shots / "005.jpg").string() + " to " + (shots / "009.jpg").string() +
           ") were not read"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.origin.Text);
    GstFrameSource source(c.origin, kWaitMs);
    // Exactly the expected number of frames must come before the end is checked.
    for (int i = 0; i < c.frames; ++i) ASSERT_TRUE(source.Next(kWaitMs).has_value()) << i;
    if (c.says.empty()) {
      EXPECT_FALSE(source.Next(kWaitMs).has_value());
      continue;
    }
    try {
      source.Next(kWaitMs);
      ADD_FAILURE() << "ended without an error";
    } catch (const Error& e) {
      EXPECT_THAT(e.what(), ::testing::HasSubstr(c.says));
    }
    // Once failed, the source keeps throwing on every later call instead of reporting an end.
    EXPECT_THROW(source.Next(kWaitMs), Error) << "the error stays";
  }
}

TEST(FrameOriginTest, ArgumentsChooseTheKindOfSource) {
  // A %d counter, with or without a width, makes a picture sequence whatever the case of the
  // extension; %s or an escaped %% is no counter and leaves a video file; a /dev/video path is a
  // camera; the text is always kept unchanged.
  const std::pair<const char*, FrameOriginKind> cases[] = {
      {"/dev/video0", FrameOriginKind::Camera},
      {"frames/%04d.png", FrameOriginKind::PictureSequence},
      {"shot%d.JPG", FrameOriginKind::PictureSequence},
      {"frames/%s.png", FrameOriginKind::VideoFile},
      {"100%%d.avi", FrameOriginKind::VideoFile},
      {"clip.avi", FrameOriginKind::VideoFile},
  };
  for (const auto& [text, kind] : cases) {
    const FrameOrigin origin = FrameOrigin::FromArgument(text);
    EXPECT_EQ(origin.Kind, kind) << text;
    EXPECT_EQ(origin.Text, text);
  }
}

}  // namespace
}  // namespace kestrelo
