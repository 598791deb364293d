#include "PartialFile.h"
#include "MovieWriter.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <climits>
#include <new>
#include <stdexcept>
#include <system_error>

#include <HostKit/Paths.h>
#include <HostKit/Plugin.h>

#include "CommandLine.h"
#include "YcbcrConversion.h"

#if defined(OSPRANE_MOVIES)
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/buffer.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}
#endif

namespace osprane {
namespace {

constexpr std::array<MovieProfile, 10> kProfiles = {{
    {MovieCodec::kProRes, "proxy", "proxy", 10, false},
    {MovieCodec::kProRes, "lt", "lt", 10, false},
    {MovieCodec::kProRes, "422", "standard", 10, false},
    {MovieCodec::kProRes, "hq", "hq", 10, false},
    {MovieCodec::kProRes, "4444", "4444", 10, true},
    {MovieCodec::kDnxhr, "lb", "dnxhr_lb", 8, false},
    {MovieCodec::kDnxhr, "sq", "dnxhr_sq", 8, false},
    {MovieCodec::kDnxhr, "hq", "dnxhr_hq", 8, false},
    {MovieCodec::kDnxhr, "hqx", "dnxhr_hqx", 10, false},
    {MovieCodec::kDnxhr, "444", "dnxhr_444", 10, true},
}};

}  // namespace

std::optional<MovieCodec> MovieCodecNamed(std::string_view name) {
  if (name == "prores") return MovieCodec::kProRes;
  if (name == "dnxhr") return MovieCodec::kDnxhr;
  return std::nullopt;
}

std::string_view MovieCodecLabel(MovieCodec codec) { return codec == MovieCodec::kProRes ? "ProRes" : "DNxHR"; }

const MovieProfile* FindMovieProfile(MovieCodec codec, std::string_view name) {
  if (name.empty()) name = "hq";
  for (const auto& profile : kProfiles) {
    if (profile.codec == codec && profile.name == name) return &profile;
  }
  return nullptr;
}

std::string MovieProfileNames(MovieCodec codec) {
  std::string names;
  for (const auto& profile : kProfiles) {
    if (profile.codec != codec) continue;
    if (!names.empty()) names += ", ";
    names += profile.name;
  }
  return names;
}

#if defined(OSPRANE_MOVIES)

namespace {

std::string AvError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof(text));
  return text;
}

void Check(int code, const std::string& what) {
  if (code < 0) throw std::runtime_error(what + ": " + AvError(code));
}

struct CodecContextFree {
  void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct PacketFree {
  void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct FrameFree {
  void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};

// A pool's buffers outlive it: each goes once the encoder lets go of it.
struct BufferPoolFree {
  void operator()(AVBufferPool* pool) const { av_buffer_pool_uninit(&pool); }
};

// The muxer with its file; the file is closed before the context goes.
struct FormatContextFree {
  void operator()(AVFormatContext* context) const {
    if (context->pb != nullptr) avio_closep(&context->pb);
    avformat_free_context(context);
  }
};

}  // namespace

bool MoviesAvailable() { return true; }

struct MovieWriter::State {
  std::filesystem::path path, partial;
  const MovieProfile* profile = nullptr;
  std::unique_ptr<AVFormatContext, FormatContextFree> muxer;
  std::unique_ptr<AVCodecContext, CodecContextFree> encoder;
  std::unique_ptr<AVPacket, PacketFree> packet{av_packet_alloc()};
  // The Y'CbCr pictures handed to the encoder, reused once it has let go of them: a new picture of fresh
  // memory for every frame would take its page faults on the encoder's side of the export each time.
  std::unique_ptr<AVBufferPool, BufferPoolFree> pictures;
  int pictureBytes = 0;
  std::size_t tableBytes = 0;
  AVStream* stream = nullptr;
  std::int64_t nextPts = 0;
  std::uint32_t packetsWritten = 0;
  bool finished = false;
  MovieStageTimes times;

  // Hands every packet the encoder has ready to the muxer.
  void Drain() {
    for (;;) {
      const int received = avcodec_receive_packet(encoder.get(), packet.get());
      if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) return;
      Check(received, "the encoder failed");
      av_packet_rescale_ts(packet.get(), encoder->time_base, stream->time_base);
      packet->stream_index = stream->index;
      Check(av_interleaved_write_frame(muxer.get(), packet.get()), "cannot write " + HostKit::PathText(partial));
      ++packetsWritten;
    }
  }
};

MovieWriter::MovieWriter(const std::filesystem::path& path, const MovieFormat& format)
    : mState(std::make_unique<State>()) {
  State& s = *mState;
  s.path = path;
  s.partial = path;
  s.partial += ".partial";
  s.profile = format.profile;
  if (s.profile == nullptr) throw std::runtime_error("no movie profile");
  if (!s.packet) throw std::bad_alloc();
  if (format.rate.numerator <= 0 || format.rate.denominator <= 0 || format.rate.numerator > INT_MAX ||
      format.rate.denominator > INT_MAX) {
    throw std::runtime_error("a movie cannot carry the rate " + std::to_string(format.rate.numerator) + "/" +
                             std::to_string(format.rate.denominator));
  }
  // FFmpeg's notes (such as how it tags colour) are not the user's business; its errors reach them as ours.
  av_log_set_level(AV_LOG_ERROR);
  const bool prores = s.profile->codec == MovieCodec::kProRes;
  const char* encoderName = prores ? "prores_ks" : "dnxhd";
  const AVCodec* codec = avcodec_find_encoder_by_name(encoderName);
  if (codec == nullptr) throw std::runtime_error(std::string("FFmpeg has no ") + encoderName + " encoder");

  s.encoder.reset(avcodec_alloc_context3(codec));
  if (!s.encoder) throw std::bad_alloc();
  AVCodecContext& e = *s.encoder;
  e.width = format.width;
  e.height = format.height;
  e.pix_fmt = s.profile->fullChroma ? AV_PIX_FMT_YUV444P10LE
                                    : (s.profile->bitDepth == 8 ? AV_PIX_FMT_YUV422P : AV_PIX_FMT_YUV422P10LE);
  const AVRational rate{static_cast<int>(format.rate.numerator), static_cast<int>(format.rate.denominator)};
  e.framerate = rate;
  e.time_base = av_inv_q(rate);
  e.sample_aspect_ratio = AVRational{1, 1};
  e.color_range = AVCOL_RANGE_MPEG;
  e.colorspace = AVCOL_SPC_BT709;
  // Log C has no code of its own in the movie's colour tags: its primaries (ARRI Wide Gamut) and curve
  // are named in the metadata instead, and the tags say "unspecified" rather than something wrong.
  const bool rec709 = format.colour == MovieColour::kRec709;
  e.color_primaries = rec709 ? AVCOL_PRI_BT709 : AVCOL_PRI_UNSPECIFIED;
  e.color_trc = rec709 ? AVCOL_TRC_BT709 : AVCOL_TRC_UNSPECIFIED;
  // Frames are encoded on the encoder's own threads, one per CPU the process may use. ProRes encodes several
  // frames at once when a frame is small (at most 32 MiB: 3K at 10 bits is 19 MB) and the frames its threads
  // hold fit in 512 MiB; larger frames (a 6K frame is 80 MB at 10 bits) go one at a time over slices, and so
  // does DNxHR always, whose encoder keeps rate-control tables of hundreds of MB for every frame it encodes at
  // once. The movie's memory stays bounded by the frame cache's budget and the frames in flight so.
  constexpr double kMiB = 1 << 20;
  const double frameBytes = static_cast<double>(av_image_get_buffer_size(e.pix_fmt, e.width, e.height, 1));
  const unsigned threads = DefaultInFlight();
  e.thread_count = static_cast<int>(threads);
  const bool frameThreads = prores && frameBytes <= 32 * kMiB && threads * frameBytes <= 512 * kMiB;
  e.thread_type = frameThreads ? FF_THREAD_FRAME | FF_THREAD_SLICE : FF_THREAD_SLICE;
  Check(av_opt_set(e.priv_data, "profile", std::string(s.profile->encoderName).c_str(), 0), "the encoder's profile");
  if (!prores && (format.width < 256 || format.height < 120)) {
    throw std::runtime_error("DNxHR needs frames of at least 256 x 120, not " + std::to_string(format.width) + " x " +
                             std::to_string(format.height));
  }

  AVFormatContext* muxer = nullptr;
  Check(avformat_alloc_output_context2(&muxer, nullptr, "mov", nullptr), "no QuickTime muxer");
  s.muxer.reset(muxer);
  if (s.muxer->oformat->flags & AVFMT_GLOBALHEADER) e.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  Check(avcodec_open2(&e, codec, nullptr), std::string("the ") + std::string(MovieCodecLabel(s.profile->codec)) +
                                               " encoder refuses " + std::to_string(format.width) + " x " +
                                               std::to_string(format.height));

  if (!prores) {
    // FFmpeg's DNxHR encoder keeps, for each 16 x 16 macroblock and each quantiser up to its largest (qmax),
    // the distortion and the bits it would cost: two ints.
    const auto macroblocks =
        static_cast<std::size_t>((e.width + 15) / 16) * static_cast<std::size_t>((e.height + 15) / 16);
    s.tableBytes = static_cast<std::size_t>(std::max(e.qmax, 0) + 1) * macroblocks * 2 * sizeof(int);
  }

  s.stream = avformat_new_stream(s.muxer.get(), nullptr);
  if (s.stream == nullptr) throw std::bad_alloc();
  Check(avcodec_parameters_from_context(s.stream->codecpar, &e), "the movie's video track");
  s.stream->time_base = e.time_base;
  s.stream->avg_frame_rate = rate;
  s.stream->r_frame_rate = rate;
  if (!format.timecode.empty()) av_dict_set(&s.muxer->metadata, "timecode", format.timecode.c_str(), 0);
  for (const auto& [key, value] : format.metadata) av_dict_set(&s.muxer->metadata, key.c_str(), value.c_str(), 0);

  std::error_code ignored;
  std::filesystem::remove(s.partial, ignored);
  Check(avio_open(&s.muxer->pb, s.partial.string().c_str(), AVIO_FLAG_WRITE),
        "cannot create " + HostKit::PathText(s.partial));
  AVDictionary* options = nullptr;
  // Metadata items under their own keys (the colour names), beside the usual ones.
  av_dict_set(&options, "movflags", "use_metadata_tags+write_colr", 0);
  const int header = avformat_write_header(s.muxer.get(), &options);
  av_dict_free(&options);
  if (header < 0) {
    s.muxer.reset();
    std::filesystem::remove(s.partial, ignored);
    Check(header, "cannot start " + HostKit::PathText(s.partial));
  }
}

MovieWriter::~MovieWriter() {
  if (mState->finished) return;
  mState->muxer.reset();
  RemovePartialFile(mState->partial);
}

void MovieWriter::Write(const HostPixels& pixels) {
  State& s = *mState;
  AVCodecContext& e = *s.encoder;
  if (pixels.width != e.width || pixels.height != e.height) {
    throw std::runtime_error("a frame of " + std::to_string(pixels.width) + " x " + std::to_string(pixels.height) +
                             " in a movie of " + std::to_string(e.width) + " x " + std::to_string(e.height));
  }
  // A new frame each time (its picture from the pool): the encoder's threads may still hold the last ones.
  const std::unique_ptr<AVFrame, FrameFree> frame(av_frame_alloc());
  if (!frame) throw std::bad_alloc();
  frame->format = e.pix_fmt;
  frame->width = e.width;
  frame->height = e.height;
  frame->color_range = e.color_range;
  frame->colorspace = e.colorspace;
  frame->color_primaries = e.color_primaries;
  frame->color_trc = e.color_trc;
  constexpr int kPlaneAlignment = 64;
  if (!s.pictures) {
    s.pictureBytes = av_image_get_buffer_size(e.pix_fmt, e.width, e.height, kPlaneAlignment);
    Check(s.pictureBytes, "no size for a movie frame");
    s.pictures.reset(av_buffer_pool_init(static_cast<std::size_t>(s.pictureBytes), nullptr));
    if (!s.pictures) throw std::bad_alloc();
  }
  frame->buf[0] = av_buffer_pool_get(s.pictures.get());
  if (frame->buf[0] == nullptr) throw std::bad_alloc();
  Check(av_image_fill_arrays(frame->data, frame->linesize, frame->buf[0]->data, e.pix_fmt, e.width, e.height,
                             kPlaneAlignment),
        "no layout for a movie frame");
  frame->extended_data = frame->data;
  YcbcrPlanes planes{};
  for (int i = 0; i < 3; ++i) {
    planes.data[i] = frame->data[i];
    planes.stride[i] = frame->linesize[i];
  }
  planes.bitDepth = s.profile->bitDepth;
  planes.layout = s.profile->fullChroma ? ChromaLayout::k444 : ChromaLayout::k422;
  const auto start = std::chrono::steady_clock::now();
  ConvertToYcbcr(pixels, planes);
  const auto converted = std::chrono::steady_clock::now();
  frame->pts = s.nextPts++;
  Check(avcodec_send_frame(&e, frame.get()), "the encoder refused a frame");
  s.Drain();
  s.times.convert += std::chrono::duration<double>(converted - start).count();
  s.times.encode += std::chrono::duration<double>(std::chrono::steady_clock::now() - converted).count();
}

void MovieWriter::Finish() {
  State& s = *mState;
  const auto start = std::chrono::steady_clock::now();
  Check(avcodec_send_frame(s.encoder.get(), nullptr), "the encoder failed at the end");
  s.Drain();
  s.times.encode += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  Check(av_write_trailer(s.muxer.get()), "cannot finish " + HostKit::PathText(s.partial));
  Check(avio_closep(&s.muxer->pb), "cannot write " + HostKit::PathText(s.partial));
  std::filesystem::rename(s.partial, s.path);
  s.finished = true;
}

std::uint32_t MovieWriter::FramesWritten() const { return mState->packetsWritten; }
const MovieStageTimes& MovieWriter::StageTimes() const { return mState->times; }
std::size_t MovieWriter::EncoderTableBytes() const { return mState->tableBytes; }

#else

bool MoviesAvailable() { return false; }

struct MovieWriter::State {
  MovieStageTimes times;
};

MovieWriter::MovieWriter(const std::filesystem::path&, const MovieFormat&) {
  throw std::runtime_error("movies are not available in this build");
}
MovieWriter::~MovieWriter() = default;
void MovieWriter::Write(const HostPixels&) {}
void MovieWriter::Finish() {}
std::uint32_t MovieWriter::FramesWritten() const { return 0; }
const MovieStageTimes& MovieWriter::StageTimes() const { return mState->times; }
std::size_t MovieWriter::EncoderTableBytes() const { return 0; }

#endif

}  // namespace osprane
