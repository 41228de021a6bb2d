/*
 * Lists the camera devices GStreamer can see, runs one of them as a live BGR frame stream, and
 * reads or sets its V4L2 controls. GstVideoDevices keeps a device monitor running so that
 * PollChanged can report hotplug between calls to Enumerate. LiveCamera builds a pipeline from a
 * device's SourceDescription; Start must succeed before Grab returns frames. After the first
 * frame, each Grab copies the newest sample, or repeats the last one when none is new. A failure
 * drops the pipeline and keeps the first reason until the next Start; the control functions open
 * the device file directly for each call.
 */
#include "capture/LiveCamera.h"

#include <fcntl.h>
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "common/Error.h"

namespace kestrelo {
namespace {

// The function-local static runs gst_init_check only once, so a failed initialisation is cached
// and never retried.
bool GstReady() {
  static const bool ready = [] { return gst_init_check(nullptr, nullptr, nullptr) != FALSE; }();
  return ready;
}

// Gives an empty string for a null structure or a key without a string value, so callers can try
// one key after another.
std::string PropertyText(const GstStructure* s, const char* key) {
  const gchar* v = s ? gst_structure_get_string(s, key) : nullptr;
  return v ? v : "";
}

}  // namespace

// Counts down from count to 1, so count 3 yields the labels for 3/3, 2/3, 1/3 in that order; a
// count below 1 yields none.
std::vector<std::string> VideoDeviceLabels(int count) {
  std::vector<std::string> labels;
  for (int k = count; k >= 1; --k) {
    labels.push_back("摄像头" + std::to_string(k) + "/" + std::to_string(count));
  }
  return labels;
}

// Owns the monitor and its bus; the monitor is stopped before its reference is dropped.
struct GstVideoDevices::Monitor {
  GstDeviceMonitor* Handle = nullptr;
  GstBus* Bus = nullptr;
  ~Monitor() {
    if (Handle) {
      gst_device_monitor_stop(Handle);
      gst_object_unref(Handle);
    }
    if (Bus) gst_object_unref(Bus);
  }
};

GstVideoDevices::GstVideoDevices(std::string standInDescription)
    : standIn_(std::move(standInDescription)) {
  if (!GstReady()) return;
  monitor_ = std::make_unique<Monitor>();
  monitor_->Handle = gst_device_monitor_new();
  gst_device_monitor_add_filter(monitor_->Handle, "Video/Source", nullptr);
  monitor_->Bus = gst_device_monitor_get_bus(monitor_->Handle);
  // Without a running monitor no hotplug is reported; enumeration still works.
  gst_device_monitor_start(monitor_->Handle);
}

GstVideoDevices::~GstVideoDevices() = default;

std::vector<VideoDevice> GstVideoDevices::Enumerate() {
  std::vector<VideoDevice> out;
  if (!standIn_.empty()) {
    out.push_back({"stand-in camera", standIn_, "", true});
  }
  if (!monitor_) return out;
  GList* devices = gst_device_monitor_get_devices(monitor_->Handle);
  // The monitor lists the newest first; the system's order is the reverse.
  devices = g_list_reverse(devices);
  for (GList* l = devices; l; l = l->next) {
    GstDevice* d = GST_DEVICE(l->data);
    VideoDevice v;
    // The display name is a new allocation, freed once it is copied.
    gchar* name = gst_device_get_display_name(d);
    v.Name = name ? name : "";
    g_free(name);
    GstStructure* props = gst_device_get_properties(d);
    v.DevicePath = PropertyText(props, "api.v4l2.path");
    if (v.DevicePath.empty()) v.DevicePath = PropertyText(props, "device.path");
    if (props) gst_structure_free(props);
    if (v.DevicePath.empty()) continue;  // only V4L2 devices can be opened by path
    // Many webcams give their larger sizes only as MJPEG: decodebin decodes
    // those and passes raw frames through.
    v.SourceDescription = "v4l2src device=\"" + v.DevicePath + "\" ! decodebin";
    out.push_back(std::move(v));
  }
  // Drops the list's reference to each device together with the list.
  g_list_free_full(devices, gst_object_unref);
  return out;
}

// Takes every queued add or remove message, so several hotplug events since the last call give a
// single true.
bool GstVideoDevices::PollChanged() {
  if (!monitor_) return false;
  bool changed = false;
  while (GstMessage* m = gst_bus_pop_filtered(
             monitor_->Bus,
             static_cast<GstMessageType>(GST_MESSAGE_DEVICE_ADDED | GST_MESSAGE_DEVICE_REMOVED))) {
    changed = true;
    gst_message_unref(m);
  }
  return changed;
}

// Holds the running pipeline, the sink looked up by name and the bus, each with its own reference
// that the destructor releases.
struct LiveCamera::Chain {
  GstElement* Bin = nullptr;
  GstElement* Sink = nullptr;
  GstBus* Bus = nullptr;
  GstSample* Last = nullptr;  // converted into last_ already
  bool Live = false;
  // Written by the streaming thread as each frame reaches the sink.
  std::atomic<std::int64_t> ArrivalNs{0};
  // Only stamps the arrival time; the sample itself stays in the appsink until Grab pulls it.
  static GstFlowReturn OnNewSample(GstAppSink*, gpointer self) {
    static_cast<Chain*>(self)->ArrivalNs.store(
        std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::chrono::steady_clock::now().time_since_epoch())
            .count(),
        std::memory_order_relaxed);
    return GST_FLOW_OK;
  }
  // The pipeline goes to NULL before any reference is dropped, so the streaming thread, whose
  // callback points at this Chain, has stopped first.
  ~Chain() {
    if (Last) gst_sample_unref(Last);
    if (Bin) {
      gst_element_set_state(Bin, GST_STATE_NULL);
    }
    if (Sink) gst_object_unref(Sink);
    if (Bus) gst_object_unref(Bus);
    if (Bin) gst_object_unref(Bin);
  }
};

LiveCamera::LiveCamera(VideoDevice device) : device_(std::move(device)) {}

LiveCamera::~LiveCamera() { Stop(); }

// Keeps only the first reason, and dropping the chain makes Running false.
void LiveCamera::Fail(std::string why) {
  if (failure_.empty()) failure_ = device_.Name + ": " + why;
  chain_.reset();
}

bool LiveCamera::Start(int timeoutMs) {
  Stop();
  failure_.clear();
  haveLast_ = false;
  if (!GstReady()) {
    Fail("GStreamer cannot start");
    return false;
  }
  const std::string description =
      device_.SourceDescription +
      " ! videoconvert ! video/x-raw,format=BGR ! appsink name=kestrelo_live_sink "
      "max-buffers=1 drop=true sync=true enable-last-sample=false emit-signals=false";
  GError* error = nullptr;
  GstElement* raw = gst_parse_launch(description.c_str(), &error);
  chain_ = std::make_unique<Chain>();
  // gst_parse_launch can return an element together with an error; sinking it here lets the Chain
  // free it on either path.
  if (raw) chain_->Bin = GST_ELEMENT(gst_object_ref_sink(raw));
  if (error) {
    std::string why = error->message;
    g_error_free(error);
    Fail("cannot be built: " + why);
    return false;
  }
  chain_->Sink = gst_bin_get_by_name(GST_BIN(chain_->Bin), "kestrelo_live_sink");
  chain_->Bus = gst_element_get_bus(chain_->Bin);
  if (!chain_->Sink) {
    Fail("cannot be built");
    return false;
  }
  // The Chain is the callback's user data, so it must outlive the streaming thread, which its
  // destructor ensures.
  GstAppSinkCallbacks callbacks{};
  callbacks.new_sample = &Chain::OnNewSample;
  gst_app_sink_set_callbacks(GST_APP_SINK(chain_->Sink), &callbacks, chain_.get(), nullptr);
  // Going to PAUSED first tells live sources apart: NO_PREROLL means the source paces itself, so
  // sync is turned off.
  GstStateChangeReturn r = gst_element_set_state(chain_->Bin, GST_STATE_PAUSED);
  if (r == GST_STATE_CHANGE_NO_PREROLL) {
    // A real camera paces itself: frames are taken as they come.
    g_object_set(chain_->Sink, "sync", FALSE, nullptr);
    chain_->Live = true;
  }
  if (r != GST_STATE_CHANGE_FAILURE) r = gst_element_set_state(chain_->Bin, GST_STATE_PLAYING);
  // Waits at most timeoutMs, e.g. 10000 ms becomes 10000 * GST_MSECOND nanoseconds; a state still
  // ASYNC afterwards counts as not started.
  if (r == GST_STATE_CHANGE_ASYNC) {
    r = gst_element_get_state(chain_->Bin, nullptr, nullptr,
                              static_cast<GstClockTime>(timeoutMs) * GST_MSECOND);
  }
  if (r == GST_STATE_CHANGE_FAILURE || r == GST_STATE_CHANGE_ASYNC) {
    std::string why = r == GST_STATE_CHANGE_ASYNC ? "does not start" : "cannot be opened";
    // Only one queued error is read, to add its text to the reason.
    if (GstMessage* m = gst_bus_pop_filtered(chain_->Bus, GST_MESSAGE_ERROR)) {
      GError* e = nullptr;
      gst_message_parse_error(m, &e, nullptr);
      if (e) {
        why += std::string(": ") + e->message;
        g_error_free(e);
      }
      gst_message_unref(m);
    }
    Fail(why);
    return false;
  }
  return true;
}

void LiveCamera::Stop() { chain_.reset(); }

bool LiveCamera::Running() const { return chain_ != nullptr; }

// Returns false when not running, after a failure, or before the first frame; otherwise out
// receives a copy of the newest frame.
bool LiveCamera::Grab(Picture& out) {
  if (!chain_) return false;
  // A live source that ends has gone away (a camera does not end otherwise).
  const auto ending = static_cast<GstMessageType>(GST_MESSAGE_ERROR |
                                                  (chain_->Live ? GST_MESSAGE_EOS : 0));
  if (GstMessage* m = gst_bus_pop_filtered(chain_->Bus, ending)) {
    std::string why = "stopped delivering";
    if (GST_MESSAGE_TYPE(m) == GST_MESSAGE_ERROR) {
      GError* e = nullptr;
      gst_message_parse_error(m, &e, nullptr);
      if (e) {
        why = e->message;
        g_error_free(e);
      }
    }
    gst_message_unref(m);
    Fail(why);
    return false;
  }
  // Only the newest frame counts; at the end of a stand-in file the last
  // picture stays, as a camera keeps looking at the same desk.
  GstSample* newest = nullptr;
  // Pulls without waiting and unreferences all but the newest sample.
  while (GstSample* s = gst_app_sink_try_pull_sample(GST_APP_SINK(chain_->Sink), 0)) {
    if (newest) gst_sample_unref(newest);
    newest = s;
  }
  if (newest) {
    // The stamp is that of the latest arrival recorded by the callback.
    lastArrivalNs_ = chain_->ArrivalNs.load(std::memory_order_relaxed);
    GstVideoInfo info;
    GstCaps* caps = gst_sample_get_caps(newest);
    GstBuffer* buffer = gst_sample_get_buffer(newest);
    GstVideoFrame frame;
    // A sample that is not BGR or cannot be mapped is skipped without failing, and the previous
    // frame stays.
    if (caps && buffer && gst_video_info_from_caps(&info, caps) &&
        GST_VIDEO_INFO_FORMAT(&info) == GST_VIDEO_FORMAT_BGR &&
        gst_video_frame_map(&frame, &info, buffer, GST_MAP_READ)) {
      try {
        const int w = GST_VIDEO_INFO_WIDTH(&info);
        const int h = GST_VIDEO_INFO_HEIGHT(&info);
        if (last_.Width() != w || last_.Height() != h) last_.Resize(w, h);
        const auto* src = static_cast<const std::uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0));
        const int stride = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0);
        for (int y = 0; y < h; ++y) {
          // Copied row by row because the mapped frame's stride can differ from last_'s.
          std::memcpy(last_.Row(y), src + static_cast<std::ptrdiff_t>(y) * stride, last_.Stride());
        }
        haveLast_ = true;
        ++delivered_;
      } catch (const Error& e) {
        gst_video_frame_unmap(&frame);
        gst_sample_unref(newest);
        Fail(e.what());
        return false;
      }
      gst_video_frame_unmap(&frame);
    }
    gst_sample_unref(newest);
  }
  if (!haveLast_) return false;
  if (out.Width() != last_.Width() || out.Height() != last_.Height()) {
    out.Resize(last_.Width(), last_.Height());
  }
  // One copy of the whole buffer, relying on out having last_'s size after the resize above.
  std::memcpy(out.Data(), last_.Data(), last_.Stride() * static_cast<std::size_t>(last_.Height()));
  return true;
}

namespace {

// Opens the device non-blocking and closes it when the scope ends; failure to open throws
// FileError with the system's reason.
class DeviceFile {
 public:
  explicit DeviceFile(const std::string& path) : path_(path) {
    fd_ = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) throw FileError(path, std::string("cannot be opened: ") + std::strerror(errno));
  }
  ~DeviceFile() { ::close(fd_); }
  DeviceFile(const DeviceFile&) = delete;
  DeviceFile& operator=(const DeviceFile&) = delete;
  int Fd() const { return fd_; }

 private:
  std::string path_;
  int fd_ = -1;
};

// Repeats the ioctl when a signal interrupts it.
int Xioctl(int fd, unsigned long request, void* arg) {
  int r;
  do r = ::ioctl(fd, request, arg);
  while (r < 0 && errno == EINTR);
  return r;
}

}  // namespace

// Walks the driver's controls with NEXT_CTRL until the query fails, keeping enabled integer,
// boolean and menu controls; a step of 0 becomes 1, and a grabbed control counts as read-only.
std::vector<CameraControl> ReadCameraControls(const std::string& devicePath) {
  DeviceFile dev(devicePath);
  std::vector<CameraControl> out;
  v4l2_queryctrl q{};
  q.id = V4L2_CTRL_FLAG_NEXT_CTRL;
  while (Xioctl(dev.Fd(), VIDIOC_QUERYCTRL, &q) == 0) {
    const bool usable = !(q.flags & V4L2_CTRL_FLAG_DISABLED) &&
                        (q.type == V4L2_CTRL_TYPE_INTEGER || q.type == V4L2_CTRL_TYPE_BOOLEAN ||
                         q.type == V4L2_CTRL_TYPE_MENU);
    if (usable) {
      CameraControl c;
      c.Id = q.id;
      c.Name = reinterpret_cast<const char*>(q.name);
      c.Type = q.type == V4L2_CTRL_TYPE_BOOLEAN ? CameraControl::Kind::Boolean
               : q.type == V4L2_CTRL_TYPE_MENU  ? CameraControl::Kind::Menu
                                                : CameraControl::Kind::Integer;
      c.Minimum = q.minimum;
      c.Maximum = q.maximum;
      c.Step = q.step > 0 ? q.step : 1;
      c.Default = q.default_value;
      c.ReadOnly = (q.flags & (V4L2_CTRL_FLAG_READ_ONLY | V4L2_CTRL_FLAG_GRABBED)) != 0;
      v4l2_control value{};
      value.id = q.id;
      // When the current value cannot be read, the default stands in for it.
      c.Value = Xioctl(dev.Fd(), VIDIOC_G_CTRL, &value) == 0 ? value.value : q.default_value;
      if (c.Type == CameraControl::Kind::Menu) {
        // Indices the driver rejects are skipped, so with minimum 0 and maximum 3 and index 2
        // rejected, the items are 0, 1 and 3.
        for (std::int32_t i = q.minimum; i <= q.maximum; ++i) {
          v4l2_querymenu m{};
          m.id = q.id;
          m.index = static_cast<std::uint32_t>(i);
          if (Xioctl(dev.Fd(), VIDIOC_QUERYMENU, &m) == 0) {
            c.MenuItems.emplace_back(i, reinterpret_cast<const char*>(m.name));
          }
        }
      }
      out.push_back(std::move(c));
    }
    // The driver replaced the id with the found control's; setting the flag again asks for the one
    // after it.
    q.id |= V4L2_CTRL_FLAG_NEXT_CTRL;
  }
  return out;
}

// Opens the device for this one write and throws FileError with the system's reason when the
// driver refuses the value.
void WriteCameraControl(const std::string& devicePath, std::uint32_t id, std::int32_t value) {
  DeviceFile dev(devicePath);
  v4l2_control c{};
  c.id = id;
  c.value = value;
  if (Xioctl(dev.Fd(), VIDIOC_S_CTRL, &c) != 0) {
    throw FileError(devicePath, std::string("the control cannot be set: ") + std::strerror(errno));
  }
}

}  // namespace kestrelo
