#include "capture/GstFrameSource.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <utility>
#include <vector>

#include "common/Error.h"

namespace kestrelo {
namespace {

using Clock = std::chrono::steady_clock;

// Named so that a user's description cannot clash with ours.
constexpr const char* kSourceName = "kestrelo_source";
constexpr const char* kSinkName = "kestrelo_sink";
constexpr const char* kDecoderName = "kestrelo_decoder";
constexpr const char* kConvertName = "kestrelo_convert";
constexpr const char* kToBgr =
    "videoconvert name=kestrelo_convert ! video/x-raw,format=BGR ! appsink name=kestrelo_sink";

// A file's frames queue up to here while the reader is busy; the decoder
// then waits, so none is lost.
constexpr guint kFileQueue = 4;
// Errors of the stream are noticed at least this often while waiting.
constexpr auto kPollSlice = std::chrono::milliseconds(50);
constexpr GstClockTime kErrorGrace = GST_SECOND;

// Guards what a pipeline shares with its streaming threads. One for all and
// older than any pipeline: GLib starts those threads through futexes that a
// race detector cannot follow, so the first thing they touch of ours must be
// a lock that existed before.
constinit std::mutex streamingLock;

struct GstDeleter {
  void operator()(gpointer p) const { gst_object_unref(p); }
};
template <class T>
using GstPtr = std::unique_ptr<T, GstDeleter>;

struct MessageDeleter {
  void operator()(GstMessage* m) const { gst_message_unref(m); }
};
using MessagePtr = std::unique_ptr<GstMessage, MessageDeleter>;

struct SampleDeleter {
  void operator()(GstSample* s) const { gst_sample_unref(s); }
};
struct CapsDeleter {
  void operator()(GstCaps* c) const { gst_caps_unref(c); }
};

// gst_init once per process; the answer is kept.
const std::string& InitProblem() {
  static const std::string problem = [] {
    GError* error = nullptr;
    if (gst_init_check(nullptr, nullptr, &error)) return std::string();
    std::string why =
        std::string("GStreamer cannot start: ") + (error ? error->message : "unknown reason");
    if (error) g_error_free(error);
    return why;
  }();
  return problem;
}

// The domain of the errors we post ourselves; they name their file already.
GQuark OwnErrors() { return g_quark_from_static_string("kestrelo-frame-source"); }

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// A sequence's name split around its one counter. The pattern goes to
// multifilesrc, which hands it to printf with the number, so nothing but
// "%%" and one %d (with an optional width) may be in it.
struct SequencePattern {
  std::string Prefix, Suffix;  // "%%" already made "%"
  int Width = 0;
  bool ZeroPad = false;

  std::string Name(int index) const {
    std::string digits = std::to_string(index);
    if (static_cast<int>(digits.size()) < Width) {
      digits.insert(0, static_cast<std::size_t>(Width) - digits.size(), ZeroPad ? '0' : ' ');
    }
    return Prefix + digits + Suffix;
  }
};

// Nullopt unless the pattern holds exactly one counter and no other conversion.
std::optional<SequencePattern> ParseSequencePattern(const std::string& pattern) {
  SequencePattern p;
  bool counter = false;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    std::string& out = counter ? p.Suffix : p.Prefix;
    if (pattern[i] != '%') {
      out += pattern[i];
      continue;
    }
    if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
      out += '%';
      ++i;
      continue;
    }
    if (counter) return std::nullopt;
    std::size_t j = i + 1;
    if (j < pattern.size() && pattern[j] == '0') {
      p.ZeroPad = true;
      ++j;
    }
    const std::size_t digitsStart = j;
    while (j < pattern.size() && std::isdigit(static_cast<unsigned char>(pattern[j]))) ++j;
    // Two digits of width are plenty, and keep printf's output small.
    if (j - digitsStart > 2 || j >= pattern.size() || pattern[j] != 'd') return std::nullopt;
    if (j > digitsStart) p.Width = std::stoi(pattern.substr(digitsStart, j - digitsStart));
    counter = true;
    i = j;
  }
  if (!counter) return std::nullopt;
  return p;
}

// The numbers above `last` that name a file of the sequence: a sequence
// stops at its first missing number, so these were never read. Only the
// folder of the counter is looked through.
std::vector<long long> LaterFiles(const SequencePattern& p, int last) {
  const std::filesystem::path start(p.Prefix + "0");
  const std::filesystem::path folder = start.parent_path().empty() ? "." : start.parent_path();
  std::string head = start.filename().string();
  head.pop_back();
  if (p.Suffix.find('/') != std::string::npos) return {};
  std::vector<long long> later;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() <= head.size() + p.Suffix.size() || !name.starts_with(head) ||
        !name.ends_with(p.Suffix)) {
      continue;
    }
    const std::string digits =
        name.substr(head.size(), name.size() - head.size() - p.Suffix.size());
    const std::size_t first = digits.find_first_not_of(' ');
    if (first == std::string::npos || digits.size() > 9 ||
        !std::all_of(digits.begin() + static_cast<std::ptrdiff_t>(first), digits.end(),
                     [](unsigned char c) { return std::isdigit(c); })) {
      continue;
    }
    const long long n = std::stoll(digits.substr(first));
    // Only names the pattern itself gives: "7.png" is not "%04d.png".
    if (n > last && p.Name(static_cast<int>(n)) == p.Prefix + digits + p.Suffix) later.push_back(n);
  }
  std::sort(later.begin(), later.end());
  return later;
}

// The frame count an AVI file's main header declares; nullopt for another
// file or a count of 0 (left so by a recorder that could not go back).
// The AVI demuxer ends a cut-off file quietly and reports the length of
// what is there, so only this count tells.
std::optional<std::int64_t> AviDeclaredFrames(const std::string& file) {
  std::FILE* f = std::fopen(file.c_str(), "rb");
  if (!f) return std::nullopt;
  unsigned char h[52];
  const std::size_t n = std::fread(h, 1, sizeof h, f);
  std::fclose(f);
  if (n != sizeof h || std::memcmp(h, "RIFF", 4) != 0 || std::memcmp(h + 8, "AVI LIST", 8) != 0 ||
      std::memcmp(h + 20, "hdrlavih", 8) != 0) {
    return std::nullopt;
  }
  const std::int64_t frames = h[48] | h[49] << 8 | h[50] << 16 | std::int64_t{h[51]} << 24;
  if (frames == 0) return std::nullopt;
  return frames;
}

// Empty when the buffer holds one whole PNG or JPEG file, else what is wrong.
std::string PictureProblem(GstBuffer* buffer, bool png) {
  GstMapInfo map;
  if (!buffer || !gst_buffer_map(buffer, &map, GST_MAP_READ)) return "cannot be read";
  const std::uint8_t* b = map.data;
  const std::size_t n = map.size;
  std::string problem;
  if (png) {
    static constexpr std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (n < sizeof kSignature || std::memcmp(b, kSignature, sizeof kSignature) != 0) {
      problem = "not a PNG picture";
    } else if (n < sizeof kSignature + 12 || std::memcmp(b + n - 8, "IEND", 4) != 0) {
      problem = "PNG picture cut short";
    }
  } else {
    if (n < 4 || b[0] != 0xFF || b[1] != 0xD8) {
      problem = "not a JPEG picture";
    } else {
      // Some writers pad the file after the end marker.
      bool end = false;
      for (std::size_t i = n - 1; i >= 3 && i + 64 >= n && !end; --i) {
        end = b[i - 1] == 0xFF && b[i] == 0xD9;
      }
      if (!end) problem = "JPEG picture cut short";
    }
  }
  gst_buffer_unmap(buffer, &map);
  return problem;
}

std::optional<double> RateOf(const GstVideoInfo& info) {
  if (GST_VIDEO_INFO_FPS_N(&info) <= 0 || GST_VIDEO_INFO_FPS_D(&info) <= 0) return std::nullopt;
  return static_cast<double>(GST_VIDEO_INFO_FPS_N(&info)) / GST_VIDEO_INFO_FPS_D(&info);
}

}  // namespace

FrameOrigin FrameOrigin::VideoFile(const std::filesystem::path& file) {
  return {FrameOriginKind::VideoFile, file.string()};
}
FrameOrigin FrameOrigin::PictureSequence(std::string pattern) {
  return {FrameOriginKind::PictureSequence, std::move(pattern)};
}
FrameOrigin FrameOrigin::Camera(std::string device) {
  return {FrameOriginKind::Camera, std::move(device)};
}
FrameOrigin FrameOrigin::Pipeline(std::string description) {
  return {FrameOriginKind::Pipeline, std::move(description)};
}

FrameOrigin FrameOrigin::FromArgument(const std::string& text) {
  if (text.starts_with("/dev/")) return Camera(text);
  // Any counter-like '%' marks a sequence, so that a malformed one is
  // reported as such rather than as a missing video file.
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != '%') continue;
    if (text[i + 1] == '%') {
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) ++j;
    if (j < text.size() && text[j] == 'd') return PictureSequence(text);
  }
  return VideoFile(text);
}

std::string FrameOrigin::Describe() const {
  switch (Kind) {
    case FrameOriginKind::VideoFile:
      return "video file " + Text;
    case FrameOriginKind::PictureSequence:
      return "picture sequence " + Text;
    case FrameOriginKind::Camera:
      return "camera " + Text;
    case FrameOriginKind::Pipeline:
      return "pipeline \"" + Text + "\"";
  }
  return Text;
}

// The pipeline, its sink and bus; stopped before it is freed, which also
// releases a streaming thread waiting on a full sink.
struct GstFrameSource::Pipeline {
  GstPtr<GstElement> Bin;
  GstPtr<GstElement> Sink;
  GstPtr<GstBus> Bus;

  // Shared with the streaming threads, always under streamingLock:
  // a video file's converter, and the first video stream it holds that
  // nothing here decodes;
  GstPtr<GstElement> Convert;
  std::string UndecodedVideo;
  // a picture sequence's pattern and files that reached the decoder, so that
  // a picture that does not decode can be named.
  std::optional<SequencePattern> Sequence;
  bool Png = false;
  int FirstIndex = 0;
  int FilesRead = 0;
  int FramesDecoded = 0;
  // A video file's length as its container declares it (nanoseconds, or
  // frames for AVI), and where the frames read so far end (nanoseconds).
  std::optional<std::int64_t> DeclaredNs;
  std::optional<std::int64_t> DeclaredFrames;
  std::int64_t ReadUpToNs = 0;

  ~Pipeline() {
    if (Bin) gst_element_set_state(Bin.get(), GST_STATE_NULL);
    // The streaming threads have stopped; this orders their last touches
    // before the frees for a race detector too.
    std::lock_guard lock(streamingLock);
  }
  GstAppSink* AppSink() const { return GST_APP_SINK(Sink.get()); }

  // GStreamer's complaint, with the picture it is about where that is known.
  // The message is read only through the library, as its bus hands messages
  // over in ways a race detector cannot follow.
  std::string Explain(GstMessage* msg) {
    GError* error = nullptr;
    gst_message_parse_error(msg, &error, nullptr);
    if (!error) return "unknown GStreamer error";
    std::string text = error->message;
    const bool own = error->domain == OwnErrors();
    const bool noDecoder =
        g_error_matches(error, GST_STREAM_ERROR, GST_STREAM_ERROR_CODEC_NOT_FOUND) ||
        g_error_matches(error, GST_CORE_ERROR, GST_CORE_ERROR_MISSING_PLUGIN);
    g_error_free(error);
    std::lock_guard lock(streamingLock);
    if (noDecoder && !UndecodedVideo.empty()) return NoDecoderFor(UndecodedVideo);
    // A sequence's pictures are decoded one at a time, as they are read.
    if (!own && Sequence && FilesRead > 0) text = FileName(FilesRead - 1) + ": " + text;
    return text;
  }

  static std::string NoDecoderFor(const std::string& type) {
    return "no decoder is installed for its video (" + type + ")";
  }

  static void PostError(GstElement* from, const std::string& text) {
    GError* error = g_error_new_literal(OwnErrors(), 0, text.c_str());
    gst_element_post_message(from, gst_message_new_error(GST_OBJECT(from), error, nullptr));
    g_error_free(error);
  }

  // decodebin's signals, from its streaming threads. The first video stream
  // is read; sound and the rest stay unlinked, which decodebin allows.
  static void OnPadAdded(GstElement*, GstPad* pad, gpointer data) {
    GstPtr<GstPad> sinkPad(static_cast<Pipeline*>(data)->ConvertPad());
    if (gst_pad_is_linked(sinkPad.get())) return;
    std::unique_ptr<GstCaps, CapsDeleter> caps(gst_pad_get_current_caps(pad));
    if (!caps) caps.reset(gst_pad_query_caps(pad, nullptr));
    if (!caps || gst_caps_is_empty(caps.get())) return;
    const char* type = gst_structure_get_name(gst_caps_get_structure(caps.get(), 0));
    if (g_str_has_prefix(type, "video/")) gst_pad_link(pad, sinkPad.get());
  }
  static void OnUnknownType(GstElement*, GstPad*, GstCaps* caps, gpointer data) {
    Pipeline& self = *static_cast<Pipeline*>(data);
    if (!caps || gst_caps_is_empty(caps)) return;
    const char* type = gst_structure_get_name(gst_caps_get_structure(caps, 0));
    if (!g_str_has_prefix(type, "video/") && !g_str_has_prefix(type, "image/")) return;
    std::lock_guard lock(streamingLock);
    if (self.UndecodedVideo.empty()) self.UndecodedVideo = type;
  }
  static void OnNoMorePads(GstElement* decodebin, gpointer data) {
    Pipeline& self = *static_cast<Pipeline*>(data);
    GstPtr<GstPad> sinkPad(self.ConvertPad());
    if (gst_pad_is_linked(sinkPad.get())) return;
    std::string undecoded;
    {
      std::lock_guard lock(streamingLock);
      undecoded = self.UndecodedVideo;
    }
    PostError(decodebin, undecoded.empty() ? "holds no video stream" : NoDecoderFor(undecoded));
  }

  // A sequence's n-th file (from 0), by name.
  std::string FileName(int n) const { return Sequence->Name(FirstIndex + n); }

  // The decoders look for a picture anywhere in the bytes they get and skip
  // what they cannot use without a word, so every file must be a whole
  // picture and give one frame. The file goes to the decoder in the same
  // streaming thread, so each is decoded before the next one is read.

  // Runs for each file read, before it is decoded.
  static GstPadProbeReturn CheckFile(GstPad* pad, GstPadProbeInfo* info, gpointer data) {
    Pipeline& self = *static_cast<Pipeline*>(data);
    std::string problem;
    {
      std::lock_guard lock(streamingLock);
      const int n = self.FilesRead++;
      if (self.FramesDecoded < n) {
        problem = self.FileName(n - 1) + ": " + kUndecoded;
      } else {
        problem = PictureProblem(GST_PAD_PROBE_INFO_BUFFER(info), self.Png);
        if (problem.empty()) return GST_PAD_PROBE_OK;
        problem = self.FileName(n) + ": " + problem;
      }
    }
    PostError(GST_ELEMENT(GST_PAD_PARENT(pad)), problem);
    return GST_PAD_PROBE_DROP;
  }

  // Runs for each frame the decoder gives, and for the end of the stream.
  static GstPadProbeReturn CountFrame(GstPad* pad, GstPadProbeInfo* info, gpointer data) {
    Pipeline& self = *static_cast<Pipeline*>(data);
    std::string problem;
    {
      std::lock_guard lock(streamingLock);
      if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER) {
        ++self.FramesDecoded;
        return GST_PAD_PROBE_OK;
      }
      GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
      if (GST_EVENT_TYPE(event) != GST_EVENT_EOS || self.FramesDecoded >= self.FilesRead) {
        return GST_PAD_PROBE_OK;
      }
      problem = self.FileName(self.FilesRead - 1) + ": " + kUndecoded;
    }
    PostError(GST_ELEMENT(GST_PAD_PARENT(pad)), problem);
    return GST_PAD_PROBE_OK;
  }
  static constexpr const char* kUndecoded = "no picture could be decoded from it";

  GstPad* ConvertPad() {
    std::lock_guard lock(streamingLock);
    return gst_element_get_static_pad(Convert.get(), "sink");
  }
};

std::string GstFrameSource::Unavailable() { return InitProblem(); }

GstFrameSource::GstFrameSource(const FrameOrigin& origin, int startTimeoutMs)
    : name_(origin.Describe()) {
  if (!InitProblem().empty()) Fail(InitProblem());
  if (origin.Text.empty()) Fail("nothing named");

  // Files, patterns and devices go in as properties, never into the
  // description, so no name can change the pipeline.
  std::string description;
  int firstIndex = 0;
  std::optional<SequencePattern> sequence;
  bool png = false;
  switch (origin.Kind) {
    case FrameOriginKind::VideoFile:
      // Linked by hand (OnPadAdded): only a video stream may reach the converter.
      description = "filesrc name=kestrelo_source ! decodebin name=kestrelo_decoder ";
      break;
    case FrameOriginKind::PictureSequence: {
      std::optional<SequencePattern> pattern = ParseSequencePattern(origin.Text);
      if (!pattern) Fail("the name must hold one counter such as %04d, and no other '%'");
      // Not path::extension(): a suffix such as ".png" reads as a hidden file's name.
      const std::size_t dot = pattern->Suffix.rfind('.');
      const std::string ext = Lower(dot == std::string::npos ? "" : pattern->Suffix.substr(dot));
      if (ext == ".png") {
        png = true;
        description =
            "multifilesrc name=kestrelo_source caps=image/png ! pngdec name=kestrelo_decoder ! ";
      } else if (ext == ".jpg" || ext == ".jpeg") {
        description =
            "multifilesrc name=kestrelo_source caps=image/jpeg ! jpegdec name=kestrelo_decoder ! ";
      } else if (ext == ".bmp") {
        Fail(
            "BMP picture sequences are not supported (GStreamer has no BMP decoder here); "
            "use PNG or JPEG pictures");
      } else {
        Fail("the pictures must be .png or .jpg files");
      }
      std::error_code ec;
      if (!std::filesystem::exists(pattern->Name(0), ec)) {
        firstIndex = 1;
        if (!std::filesystem::exists(pattern->Name(1), ec)) {
          Fail("neither " + pattern->Name(0) + " nor " + pattern->Name(1) + " exists");
        }
      }
      sequence = std::move(pattern);
      break;
    }
    case FrameOriginKind::Camera:
      // Many webcams give their larger sizes only as MJPEG: decodebin
      // decodes those and passes raw frames through as they are.
      description = "v4l2src name=kestrelo_source ! decodebin ! ";
      break;
    case FrameOriginKind::Pipeline:
      description = origin.Text + " ! ";
      break;
  }
  description += kToBgr;

  GError* error = nullptr;
  GstElement* raw = gst_parse_launch(description.c_str(), &error);
  pipeline_ = std::make_unique<Pipeline>();
  // Owned from here: unreffing a floating reference draws a warning.
  if (raw) pipeline_->Bin.reset(GST_ELEMENT(gst_object_ref_sink(raw)));
  if (error) {
    std::string why = error->message;
    if (g_error_matches(error, GST_PARSE_ERROR, GST_PARSE_ERROR_NO_SUCH_ELEMENT)) {
      why += " (Debian packages gstreamer1.0-plugins-base and gstreamer1.0-plugins-good)";
    }
    g_error_free(error);
    Fail("cannot be built: " + why);  // a partly built pipeline is of no use either
  }
  if (!pipeline_->Bin || !GST_IS_BIN(pipeline_->Bin.get())) Fail("cannot be built");
  GstBin* bin = GST_BIN(pipeline_->Bin.get());
  pipeline_->Sink.reset(gst_bin_get_by_name(bin, kSinkName));
  if (!pipeline_->Sink || !GST_IS_APP_SINK(pipeline_->Sink.get())) Fail("cannot be built");
  pipeline_->Bus.reset(gst_element_get_bus(pipeline_->Bin.get()));

  if (origin.Kind != FrameOriginKind::Pipeline) {
    GstPtr<GstElement> src(gst_bin_get_by_name(bin, kSourceName));
    if (origin.Kind == FrameOriginKind::VideoFile) {
      g_object_set(src.get(), "location", origin.Text.c_str(), nullptr);
      Pipeline& p = *pipeline_;
      p.DeclaredFrames = AviDeclaredFrames(origin.Text);
      GstPtr<GstElement> decodebin(gst_bin_get_by_name(bin, kDecoderName));
      {
        std::lock_guard lock(streamingLock);
        p.Convert.reset(gst_bin_get_by_name(bin, kConvertName));
      }
      g_signal_connect(decodebin.get(), "pad-added", G_CALLBACK(&Pipeline::OnPadAdded), &p);
      g_signal_connect(decodebin.get(), "unknown-type", G_CALLBACK(&Pipeline::OnUnknownType), &p);
      g_signal_connect(decodebin.get(), "no-more-pads", G_CALLBACK(&Pipeline::OnNoMorePads), &p);
    } else if (origin.Kind == FrameOriginKind::PictureSequence) {
      g_object_set(src.get(), "location", origin.Text.c_str(), "index", firstIndex, "start-index",
                   firstIndex, nullptr);
      Pipeline& p = *pipeline_;
      {
        std::lock_guard lock(streamingLock);
        p.Png = png;
        p.Sequence = std::move(sequence);
        p.FirstIndex = firstIndex;
      }
      // A picture that does not decode is an error, not a frame quietly left out.
      GstPtr<GstElement> decoder(gst_bin_get_by_name(bin, kDecoderName));
      g_object_set(decoder.get(), "max-errors", 0, nullptr);
      GstPtr<GstPad> files(gst_element_get_static_pad(src.get(), "src"));
      gst_pad_add_probe(files.get(), GST_PAD_PROBE_TYPE_BUFFER, &Pipeline::CheckFile, &p, nullptr);
      GstPtr<GstPad> frames(gst_element_get_static_pad(decoder.get(), "src"));
      gst_pad_add_probe(frames.get(),
                        static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER |
                                                     GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
                        &Pipeline::CountFrame, &p, nullptr);
    } else {
      g_object_set(src.get(), "device", origin.Text.c_str(), nullptr);
    }
  }
  // No clock: a file is decoded as fast as it is read, and a live source
  // paces itself.
  g_object_set(pipeline_->Sink.get(), "sync", FALSE, "max-buffers", kFileQueue, "drop", FALSE,
               "emit-signals", FALSE, "enable-last-sample", FALSE, nullptr);
  Start(startTimeoutMs);
}

GstFrameSource::~GstFrameSource() = default;

void GstFrameSource::Fail(const std::string& what) {
  failure_ = name_ + ": " + what;
  // A failed source lets go of its file or device at once.
  pipeline_.reset();
  throw Error(failure_);
}

void GstFrameSource::Start(int timeoutMs) {
  GstElement* bin = pipeline_->Bin.get();
  const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));

  // The error that failed the change may reach the bus a moment after the
  // failure is known.
  auto failedChange = [&] {
    MessagePtr msg(
        gst_bus_timed_pop_filtered(pipeline_->Bus.get(), kErrorGrace, GST_MESSAGE_ERROR));
    Fail(msg ? pipeline_->Explain(msg.get()) : "does not start");
  };
  // Waits for the pipeline to finish an asynchronous state change: the first
  // frame has reached the sink, or the stream is already over.
  auto waitChange = [&] {
    for (;;) {
      DrainBus();
      const auto left = std::max(Clock::duration::zero(), deadline - Clock::now());
      const auto slice = std::chrono::duration_cast<std::chrono::nanoseconds>(
          std::min<Clock::duration>(left, kPollSlice));
      const GstStateChangeReturn r =
          gst_element_get_state(bin, nullptr, nullptr, static_cast<GstClockTime>(slice.count()));
      if (r == GST_STATE_CHANGE_SUCCESS || r == GST_STATE_CHANGE_NO_PREROLL) return;
      if (r == GST_STATE_CHANGE_FAILURE) failedChange();
      if (Clock::now() >= deadline) {
        DrainBus();
        Fail("no frame within " + std::to_string(timeoutMs) + " ms of starting");
      }
    }
  };

  // PAUSED first: a live source says so here (no preroll), and only then
  // does the sink learn to keep just the newest frame.
  GstStateChangeReturn ret = gst_element_set_state(bin, GST_STATE_PAUSED);
  if (ret == GST_STATE_CHANGE_FAILURE) failedChange();
  live_ = ret == GST_STATE_CHANGE_NO_PREROLL;
  if (live_) {
    g_object_set(pipeline_->Sink.get(), "drop", TRUE, "max-buffers", 1u, nullptr);
  } else if (ret == GST_STATE_CHANGE_ASYNC) {
    waitChange();
  }
  ret = gst_element_set_state(bin, GST_STATE_PLAYING);
  if (ret == GST_STATE_CHANGE_FAILURE) failedChange();
  // A live source only now produces its first frame.
  if (live_ && ret == GST_STATE_CHANGE_ASYNC) waitChange();
  DrainBus();

  bool sequence = false;
  {
    std::lock_guard lock(streamingLock);
    sequence = pipeline_->Sequence.has_value();
  }
  if (!live_ && !sequence) {
    gint64 ns = 0;
    if (gst_element_query_duration(bin, GST_FORMAT_TIME, &ns) && ns > 0) pipeline_->DeclaredNs = ns;
  }

  GstPtr<GstPad> pad(gst_element_get_static_pad(pipeline_->Sink.get(), "sink"));
  std::unique_ptr<GstCaps, CapsDeleter> caps(pad ? gst_pad_get_current_caps(pad.get()) : nullptr);
  GstVideoInfo info;
  if (caps && gst_video_info_from_caps(&info, caps.get())) frameRate_ = RateOf(info);
}

void GstFrameSource::DrainBus() {
  // Everything else on the bus is of no interest and goes.
  MessagePtr msg(gst_bus_pop_filtered(pipeline_->Bus.get(), GST_MESSAGE_ERROR));
  if (msg) Fail(pipeline_->Explain(msg.get()));
}

std::optional<Picture> GstFrameSource::Next(int timeoutMs) {
  if (!failure_.empty()) throw Error(failure_);
  if (ended_) return std::nullopt;
  const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
  std::unique_ptr<GstSample, SampleDeleter> sample;
  for (;;) {
    // An error is reported as soon as it is known, before frames still queued.
    DrainBus();
    const auto left = std::max(Clock::duration::zero(), deadline - Clock::now());
    const auto slice = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::min<Clock::duration>(left, kPollSlice));
    sample.reset(gst_app_sink_try_pull_sample(pipeline_->AppSink(),
                                              static_cast<GstClockTime>(slice.count())));
    if (sample) break;
    if (gst_app_sink_is_eos(pipeline_->AppSink())) {
      // A source that fails also ends its stream; the error comes first.
      DrainBus();
      CheckWhole();
      ended_ = true;
      return std::nullopt;
    }
    if (Clock::now() >= deadline) {
      DrainBus();
      // Not kept: a camera may well deliver again.
      throw Error("no frame within " + std::to_string(timeoutMs) + " ms from " + name_);
    }
  }

  GstVideoInfo info;
  GstCaps* caps = gst_sample_get_caps(sample.get());
  GstBuffer* buffer = gst_sample_get_buffer(sample.get());
  if (!caps || !buffer || !gst_video_info_from_caps(&info, caps) ||
      GST_VIDEO_INFO_FORMAT(&info) != GST_VIDEO_FORMAT_BGR) {
    Fail("delivered a frame that is not 24-bit BGR");
  }
  const int width = GST_VIDEO_INFO_WIDTH(&info);
  const int height = GST_VIDEO_INFO_HEIGHT(&info);
  Picture picture;
  try {
    picture.Resize(width, height);
  } catch (const Error& e) {
    Fail(e.what());
  }
  GstVideoFrame frame;
  if (!gst_video_frame_map(&frame, &info, buffer, GST_MAP_READ)) Fail("a frame cannot be read");
  // Rows may be padded (to 4 bytes, or as the producer's video meta says).
  const auto* src = static_cast<const std::uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0));
  const int stride = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0);
  for (int y = 0; y < height; ++y) {
    std::memcpy(picture.Row(y), src + static_cast<std::ptrdiff_t>(y) * stride, picture.Stride());
  }
  gst_video_frame_unmap(&frame);

  frameRate_ = RateOf(info);
  ++framesRead_;
  if (GST_BUFFER_PTS_IS_VALID(buffer)) {
    std::int64_t end = static_cast<std::int64_t>(GST_BUFFER_PTS(buffer));
    if (GST_BUFFER_DURATION_IS_VALID(buffer)) end += static_cast<std::int64_t>(GST_BUFFER_DURATION(buffer));
    pipeline_->ReadUpToNs = std::max(pipeline_->ReadUpToNs, end);
  }
  return picture;
}

void GstFrameSource::CheckWhole() {
  Pipeline& p = *pipeline_;
  std::optional<SequencePattern> sequence;
  int last = 0;
  {
    std::lock_guard lock(streamingLock);
    sequence = p.Sequence;
    last = p.FirstIndex + p.FilesRead - 1;
  }
  if (sequence) {
    const std::vector<long long> later = LaterFiles(*sequence, last);
    if (!later.empty()) {
      Fail(sequence->Name(last + 1) + " is missing: the sequence stops there, and " +
           std::to_string(later.size()) + " later picture" + (later.size() > 1 ? "s" : "") +
           " (" + sequence->Name(static_cast<int>(later.front())) +
           (later.size() > 1 ? " to " + sequence->Name(static_cast<int>(later.back())) : "") +
           ") were not read");
    }
  }
  if (p.DeclaredFrames && framesRead_ < *p.DeclaredFrames) {
    Fail("the video ends after " + std::to_string(framesRead_) + " of its " +
         std::to_string(*p.DeclaredFrames) + " frames: the file is cut short or damaged");
  }
  // Decoders end a cut-off video without an error: only its declared length
  // tells. Half a second covers frames of any usual rate and rounding.
  constexpr std::int64_t kSlackNs = 500'000'000;
  if (p.DeclaredNs && framesRead_ > 0 && p.ReadUpToNs + kSlackNs < *p.DeclaredNs) {
    const auto seconds = [](std::int64_t ns) {
      char text[32];
      std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(ns) / 1e9);
      return std::string(text);
    };
    Fail("the video ends after " + seconds(p.ReadUpToNs) + " of its " + seconds(*p.DeclaredNs) +
         ": the file is cut short or damaged");
  }
}

}  // namespace kestrelo
