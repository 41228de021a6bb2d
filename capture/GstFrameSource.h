#pragma once
// Camera frames read through GStreamer for the headless grading run: from a
// video file, a numbered PNG or JPEG picture sequence, a V4L2 camera or a
// pipeline description. Every frame arrives as a 24-bit BGR Picture of the
// size the source delivers; the frame watch scales and crops it itself.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "imaging/Picture.h"

namespace kestrelo {

enum class FrameOriginKind { VideoFile, PictureSequence, Camera, Pipeline };

struct FrameOrigin {
  FrameOriginKind Kind = FrameOriginKind::VideoFile;
  // The file, the sequence's name pattern, the device, or the description.
  std::string Text;

  static FrameOrigin VideoFile(const std::filesystem::path& file);
  // A name with one counter, e.g. "frames/%04d.png" or "shot%d.jpg". The
  // sequence starts at 0, or at 1 when there is no picture 0, and ends before
  // the first missing number (an error when pictures follow the gap).
  static FrameOrigin PictureSequence(std::string pattern);
  // A V4L2 device such as "/dev/video0".
  static FrameOrigin Camera(std::string device);
  // A GStreamer description ending in a video source, e.g.
  // "videotestsrc ! video/x-raw,width=640,height=480"; the conversion to BGR
  // and the sink are added to it.
  static FrameOrigin Pipeline(std::string description);

  // A command-line argument: a device under /dev/ is a camera, a name with a
  // counter such as %04d a picture sequence, anything else a video file.
  // Pipelines are never guessed; they are asked for with Pipeline().
  static FrameOrigin FromArgument(const std::string& text);

  // "video file a.avi", "camera /dev/video0", ...: the name errors carry.
  std::string Describe() const;
};


// Reads frames from one source, one caller at a time (not thread-safe).
// Files are decoded as fast as they are read and no frame is dropped; a live
// source (a camera) keeps only its newest frame.
class GstFrameSource {
 public:
  static constexpr int kDefaultStartTimeoutMs = 10000;

  // Builds and starts the pipeline. Throws Error naming the source when it
  // cannot be built, or when it fails or delivers nothing within
  // `startTimeoutMs` (a missing file, a file that is no video, a busy or
  // missing device).
  explicit GstFrameSource(const FrameOrigin& origin, int startTimeoutMs = kDefaultStartTimeoutMs);
  // Stops and frees the pipeline; fine at any point of the stream.
  ~GstFrameSource();
  GstFrameSource(const GstFrameSource&) = delete;
  GstFrameSource& operator=(const GstFrameSource&) = delete;

  // Empty when GStreamer starts, otherwise why it does not.
  static std::string Unavailable();

  // The next frame, or nullopt at the end of the stream (and ever after).
  // Throws Error naming the source for an error of the stream, when no
  // frame comes within `timeoutMs`, and at the end of a file that was not
  // read whole: a sequence with a gap (naming the missing picture), a video
  // that ends before its declared length.
  std::optional<Picture> Next(int timeoutMs);

  const std::string& SourceName() const { return name_; }
  std::int64_t FramesRead() const { return framesRead_; }
  // Frames per second as the stream declares it; nullopt when it does not
  // (picture sequences, variable-rate streams).
  std::optional<double> FrameRate() const { return frameRate_; }
  bool Live() const { return live_; }

 private:
  struct Pipeline;

  void Start(int timeoutMs);
  // At the end of a file: fails when a sequence stopped at a gap with
  // pictures after it, or a video ended well before its declared length.
  void CheckWhole();
  // Throws for an error waiting on the bus; other messages are dropped.
  void DrainBus();
  [[noreturn]] void Fail(const std::string& what);

  std::string name_;
  std::unique_ptr<Pipeline> pipeline_;  // gone once the source has failed
  std::int64_t framesRead_ = 0;
  std::optional<double> frameRate_;
  bool live_ = false;
  bool ended_ = false;
  std::string failure_;  // kept so that later calls report it again
};

}  // namespace kestrelo
