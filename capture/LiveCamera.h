#pragma once
// The window's camera: the video devices the system offers, watched for
// hotplug, and one running capture that keeps only its newest frame. A
// stand-in camera (any GStreamer source description) goes through the same
// path as a real device, for machines without one and for the tests.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imaging/Picture.h"

namespace kestrelo {

struct VideoDevice {
  std::string Name;               // as the driver calls it
  std::string SourceDescription;  // a GStreamer source giving raw or decodable video
  std::string DevicePath;         // /dev/videoN where known, for the driver's controls
  bool StandIn = false;
};

// "摄像头k/count" for k = count ... 1: list position i is device i.
std::vector<std::string> VideoDeviceLabels(int count);

// Where the device list comes from; the tests give their own.
class VideoDeviceSource {
 public:
  virtual ~VideoDeviceSource() = default;
  // In the order the system enumerates them; a stand-in comes first.
  virtual std::vector<VideoDevice> Enumerate() = 0;
  // True when a device was added or removed since the last call.
  virtual bool PollChanged() = 0;
};

// Video sources through a GStreamer device monitor, plus an optional stand-in.
class GstVideoDevices final : public VideoDeviceSource {
 public:
  explicit GstVideoDevices(std::string standInDescription = {});
  ~GstVideoDevices() override;
  GstVideoDevices(const GstVideoDevices&) = delete;
  GstVideoDevices& operator=(const GstVideoDevices&) = delete;

  std::vector<VideoDevice> Enumerate() override;
  bool PollChanged() override;

 private:
  struct Monitor;
  std::string standIn_;
  std::unique_ptr<Monitor> monitor_;  // none when GStreamer cannot start
};

// One capture. Start and Grab never throw: a device that cannot be opened or
// stops delivering (unplugged) makes them return false, and Failure() says
// why, once, until the next Start.
class LiveCamera {
 public:
  explicit LiveCamera(VideoDevice device);
  ~LiveCamera();
  LiveCamera(const LiveCamera&) = delete;
  LiveCamera& operator=(const LiveCamera&) = delete;

  // Builds the chain source → BGR → sink and runs it; true when it runs.
  bool Start(int timeoutMs = 5000);
  void Stop();
  bool Running() const;
  // The newest frame (the same one again until a newer arrives); false when
  // none has come yet or the capture has failed.
  bool Grab(Picture& out);
  // Set when the capture failed; empty otherwise.
  const std::string& Failure() const { return failure_; }
  const VideoDevice& Device() const { return device_; }
  std::int64_t FramesDelivered() const { return delivered_; }
  // When the frame Grab gave last reached the capture (steady clock, ns).
  std::int64_t LastArrivalNs() const { return lastArrivalNs_; }

 private:
  struct Chain;
  void Fail(std::string why);

  VideoDevice device_;
  std::unique_ptr<Chain> chain_;
  Picture last_;
  bool haveLast_ = false;
  std::string failure_;
  std::int64_t delivered_ = 0;
  std::int64_t lastArrivalNs_ = 0;
};

// A control the camera's driver offers (brightness, exposure, focus ...).
struct CameraControl {
  std::uint32_t Id = 0;
  std::string Name;
  enum class Kind { Integer, Boolean, Menu } Type = Kind::Integer;
  std::int32_t Minimum = 0, Maximum = 0, Step = 1, Default = 0, Value = 0;
  std::vector<std::pair<std::int32_t, std::string>> MenuItems;
  bool ReadOnly = false;
};

// The driver's controls of a V4L2 device. Throws Error naming the device when
// it cannot be opened or asked.
std::vector<CameraControl> ReadCameraControls(const std::string& devicePath);
void WriteCameraControl(const std::string& devicePath, std::uint32_t id, std::int32_t value);

}  // namespace kestrelo
