#include "PartialFile.h"
#include "MovieWriter.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <new>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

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

// Per row: codec, the name a user types, the name FFmpeg's encoder takes, bits per sample, and
// whether chroma has full resolution. The two names can differ, as "422" and "standard" do, and
// "hq" occurs under both codecs, so a lookup needs the codec too.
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

// An empty name means "hq", which both codecs have. The result points into the static table and
// stays valid for the whole run; null means there is no such profile.
const MovieProfile* FindMovieProfile(MovieCodec codec, std::string_view name) {
  if (name.empty()) name = "hq";
  for (const auto& profile : kProfiles) {
    if (profile.codec == codec && profile.name == name) return &profile;
  }
  return nullptr;
}

// Names come in table order: for DNxHR "lb, sq, hq, hqx, 444".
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

// FFmpeg reports failure as a negative code; zero and positive results pass.
void Check(int code, const std::string& what) {
  if (code < 0) throw std::runtime_error(what + ": " + AvError(code));
}

// The FFmpeg free functions take the address of a pointer and clear it. Here that is the deleter's
// own copy, which is harmless since the unique_ptr is letting go of it anyway.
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

constexpr int kPlaneAlignment = 64;

// The muxer with its file; the file is closed before the context goes.
struct FormatContextFree {
  void operator()(AVFormatContext* context) const {
    // Finish closes the file itself and avio_closep clears pb, so the file is not closed twice.
    if (context->pb != nullptr) avio_closep(&context->pb);
    avformat_free_context(context);
  }
};

using EncoderPtr = std::unique_ptr<AVCodecContext, CodecContextFree>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFree>;

// Hands every packet `encoder` has ready to `take`, in order.
template <typename Take>
void ReceivePackets(AVCodecContext& encoder, Take&& take) {
  for (;;) {
    PacketPtr packet(av_packet_alloc());
    if (!packet) throw std::bad_alloc();
    const int received = avcodec_receive_packet(&encoder, packet.get());
    if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) return;
    Check(received, "the encoder failed");
    take(std::move(packet));
  }
}

// A frame for `encoder` with its picture from `pictures`, and where its planes are.
std::unique_ptr<AVFrame, FrameFree> NewPicture(const AVCodecContext& encoder, AVBufferPool* pictures,
                                               const MovieProfile& profile, YcbcrPlanes& planes) {
  std::unique_ptr<AVFrame, FrameFree> frame(av_frame_alloc());
  if (!frame) throw std::bad_alloc();
  frame->format = encoder.pix_fmt;
  frame->width = encoder.width;
  frame->height = encoder.height;
  frame->color_range = encoder.color_range;
  frame->colorspace = encoder.colorspace;
  frame->color_primaries = encoder.color_primaries;
  frame->color_trc = encoder.color_trc;
  frame->buf[0] = av_buffer_pool_get(pictures);
  if (frame->buf[0] == nullptr) throw std::bad_alloc();
  Check(av_image_fill_arrays(frame->data, frame->linesize, frame->buf[0]->data, encoder.pix_fmt, encoder.width,
                             encoder.height, kPlaneAlignment),
        "no layout for a movie frame");
  frame->extended_data = frame->data;
  for (int i = 0; i < 3; ++i) {
    planes.data[i] = frame->data[i];
    planes.stride[i] = frame->linesize[i];
  }
  planes.bitDepth = profile.bitDepth;
  planes.layout = profile.fullChroma ? ChromaLayout::k444 : ChromaLayout::k422;
  return frame;
}

// Frames encoded side by side, each by an encoder of its own on a thread of its own, for a codec that codes
// every frame alone (ProRes): the packets are those one encoder gives, and they go to the movie in order.
// Whichever thread is free takes the next frame, converts its pixels to Y'CbCr itself (so conversions run
// side by side too) and lets them go; the pixels of at most kHeld frames are held at a time (a frame may
// also come converted already): each held frame beyond the few the frame cache keeps anyway is memory of its
// own. Up to half again as many frames as threads are under way, so one slow frame keeps no thread idle
// until the others have got that far ahead of it. Without threads (none could start), every frame is encoded where it
// is added.
class FrameEncoders {
 public:
  using Write = std::function<void(AVPacket*)>;

  // Packets go to `write`, in the movie's order, on the thread that adds frames or finishes.
  FrameEncoders(std::vector<EncoderPtr> encoders, AVBufferPool* pictures, const MovieProfile& profile, Write write)
      : mEncoders(std::move(encoders)),
        mPictures(pictures),
        mProfile(profile),
        mWrite(std::move(write)),
        mWindow(mEncoders.size() + (mEncoders.size() + 1) / 2) {
    mThreads.reserve(mEncoders.size());
    for (std::size_t i = 0; i < mEncoders.size(); ++i) {
      try {
        mThreads.emplace_back([this, i] { Run(*mEncoders[i]); });
      } catch (const std::system_error&) {
        break;  // fewer threads: slower, never stuck
      }
    }
  }

  // Jobs not yet taken are dropped; those under way finish first.
  ~FrameEncoders() {
    {
      std::lock_guard lock(mMutex);
      mStopping = true;
    }
    mWork.notify_all();
    for (std::thread& thread : mThreads) thread.join();
  }

  FrameEncoders(const FrameEncoders&) = delete;
  FrameEncoders& operator=(const FrameEncoders&) = delete;

  // Queues the frame `pts`, whose pixels `holder` keeps valid until they are converted; first waits for room,
  // writing finished packets meanwhile. Rethrows what went wrong with an earlier frame. Answers the seconds
  // spent waiting.
  double Add(const HostPixels& pixels, std::shared_ptr<const void> holder, std::int64_t pts) {
    auto job = std::make_unique<Job>();
    job->pixels = pixels;
    job->holder = std::move(holder);
    job->pts = pts;
    return Queue(std::move(job));
  }

  // The same for a frame converted already.
  double AddConverted(std::unique_ptr<AVFrame, FrameFree> picture) {
    auto job = std::make_unique<Job>();
    job->picture = std::move(picture);
    job->pts = job->picture->pts;
    return Queue(std::move(job));
  }

  // Waits for every frame added, writing their packets; rethrows what went wrong with one.
  void Finish() {
    std::unique_lock lock(mMutex);
    for (;;) {
      Collect(lock);
      if (mJobs.empty()) return;
      mProgress.wait(lock);
    }
  }

 private:
  static constexpr std::size_t kHeld = 2;

  struct Job {
    HostPixels pixels{};
    std::shared_ptr<const void> holder;
    std::unique_ptr<AVFrame, FrameFree> picture;  // once converted
    std::int64_t pts = 0;
    bool done = false;  // the packets are there, or the error
    std::vector<PacketPtr> packets;
    std::exception_ptr error;
  };

  double Queue(std::unique_ptr<Job> job) {
    const auto start = std::chrono::steady_clock::now();
    const bool holds = !job->picture;
    std::unique_lock lock(mMutex);
    for (;;) {
      Collect(lock);
      if ((!holds || mHeld < kHeld) && mJobs.size() < mWindow) break;
      mProgress.wait(lock);
    }
    mQueued.push_back(job.get());
    mJobs.push_back(std::move(job));
    if (holds) ++mHeld;
    lock.unlock();
    if (mThreads.empty()) {
      TakeAndEncode(*mEncoders.front());
    } else {
      mWork.notify_one();
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }

  void Run(AVCodecContext& encoder) {
    for (;;) {
      {
        std::unique_lock lock(mMutex);
        mWork.wait(lock, [&] { return mStopping || !mQueued.empty(); });
        if (mStopping) return;
      }
      TakeAndEncode(encoder);
    }
  }

  // Takes the oldest frame not yet taken (if any is left) and encodes it with `encoder`.
  void TakeAndEncode(AVCodecContext& encoder) {
    Job* job = nullptr;
    {
      std::lock_guard lock(mMutex);
      if (mQueued.empty()) return;
      job = mQueued.front();
      mQueued.pop_front();
    }
    std::unique_ptr<AVFrame, FrameFree> picture = std::move(job->picture);
    if (!picture) {
      try {
        YcbcrPlanes planes{};
        picture = NewPicture(encoder, mPictures, mProfile, planes);
        ConvertToYcbcrOnThisThread(job->pixels, planes);
        picture->pts = job->pts;
      } catch (...) {
        job->error = std::current_exception();
      }
      std::shared_ptr<const void> holder;
      {
        std::lock_guard lock(mMutex);
        holder = std::move(job->holder);
        --mHeld;
      }
      mProgress.notify_all();
    }
    if (!job->error) {
      try {
        Check(avcodec_send_frame(&encoder, picture.get()), "the encoder refused a frame");
        picture.reset();
        ReceivePackets(encoder, [job](PacketPtr packet) { job->packets.push_back(std::move(packet)); });
      } catch (...) {
        job->error = std::current_exception();
      }
    }
    {
      std::lock_guard lock(mMutex);
      job->done = true;
    }
    mProgress.notify_all();
  }

  // Writes the packets of the finished frames at the front, outside the lock.
  void Collect(std::unique_lock<std::mutex>& lock) {
    while (!mJobs.empty() && mJobs.front()->done) {
      const std::unique_ptr<Job> job = std::move(mJobs.front());
      mJobs.pop_front();
      if (job->error) std::rethrow_exception(job->error);
      lock.unlock();
      for (const PacketPtr& packet : job->packets) mWrite(packet.get());
      lock.lock();
    }
  }

  const std::vector<EncoderPtr> mEncoders;
  AVBufferPool* const mPictures;
  const MovieProfile& mProfile;
  const Write mWrite;
  const std::size_t mWindow;
  std::mutex mMutex;
  std::condition_variable mWork;           // to the threads: a frame to take, or stop
  std::condition_variable mProgress;       // to the writer: a frame converted or done
  std::deque<std::unique_ptr<Job>> mJobs;  // in order, from the oldest not yet written
  std::deque<Job*> mQueued;                // not yet taken
  std::size_t mHeld = 0;                   // frames whose pixels are held
  bool mStopping = false;
  std::vector<std::thread> mThreads;  // last: they go first
};
void CheckSize(const AVCodecContext& encoder, const HostPixels& pixels) {
  if (pixels.width != encoder.width || pixels.height != encoder.height) {
    throw std::runtime_error("a frame of " + std::to_string(pixels.width) + " x " + std::to_string(pixels.height) +
                             " in a movie of " + std::to_string(encoder.width) + " x " +
                             std::to_string(encoder.height));
  }
}

}  // namespace

bool MoviesAvailable() { return true; }

struct MovieWriter::State {
  std::filesystem::path path, partial;
  const MovieProfile* profile = nullptr;
  std::unique_ptr<AVFormatContext, FormatContextFree> muxer;
  std::unique_ptr<AVCodecContext, CodecContextFree> encoder;
  // The Y'CbCr pictures handed to the encoder, reused once it has let go of them: a new picture of fresh
  // memory for every frame would take its page faults on the encoder's side of the export each time.
  std::unique_ptr<AVBufferPool, BufferPoolFree> pictures;
  std::size_t tableBytes = 0;
  AVStream* stream = nullptr;
  std::int64_t nextPts = 0;
  std::uint32_t packetsWritten = 0;
  bool finished = false;
  MovieStageTimes times;
  // Frames encoded side by side; null when one encoder takes every frame over its slice threads.
  std::unique_ptr<FrameEncoders> sideBySide;

  // Hands every packet the encoder has ready to the muxer.
  void Drain() {
    ReceivePackets(*encoder, [this](PacketPtr next) { WritePacket(next.get()); });
  }

  // The next packet of the movie, in order, with the encoder's times.
  void WritePacket(AVPacket* next) {
    av_packet_rescale_ts(next, encoder->time_base, stream->time_base);
    next->stream_index = stream->index;
    Check(av_interleaved_write_frame(muxer.get(), next), "cannot write " + HostKit::PathText(partial));
    ++packetsWritten;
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

  if (!prores && (format.width < 256 || format.height < 120)) {
    throw std::runtime_error("DNxHR needs frames of at least 256 x 120, not " + std::to_string(format.width) + " x " +
                             std::to_string(format.height));
  }
  AVFormatContext* muxer = nullptr;
  Check(avformat_alloc_output_context2(&muxer, nullptr, "mov", nullptr), "no QuickTime muxer");
  s.muxer.reset(muxer);
  const AVRational rate{static_cast<int>(format.rate.numerator), static_cast<int>(format.rate.denominator)};
  const AVPixelFormat pixelFormat = s.profile->fullChroma
                                        ? AV_PIX_FMT_YUV444P10LE
                                        : (s.profile->bitDepth == 8 ? AV_PIX_FMT_YUV422P : AV_PIX_FMT_YUV422P10LE);
  // Every encoder of the movie is made alike: the one whose parameters the movie's track carries, and those
  // that encode frames side by side.
  const auto openEncoder = [&](int threads, int threadType) {
    std::unique_ptr<AVCodecContext, CodecContextFree> encoder(avcodec_alloc_context3(codec));
    if (!encoder) throw std::bad_alloc();
    AVCodecContext& e = *encoder;
    e.width = format.width;
    e.height = format.height;
    e.pix_fmt = pixelFormat;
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
    e.thread_count = threads;
    e.thread_type = threadType;
    Check(av_opt_set(e.priv_data, "profile", std::string(s.profile->encoderName).c_str(), 0), "the encoder's profile");
    if (s.muxer->oformat->flags & AVFMT_GLOBALHEADER) e.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    Check(avcodec_open2(&e, codec, nullptr), std::string("the ") + std::string(MovieCodecLabel(s.profile->codec)) +
                                                 " encoder refuses " + std::to_string(format.width) + " x " +
                                                 std::to_string(format.height));
    return encoder;
  };
  // One thread per CPU the process may use. ProRes encodes several frames at once when a frame is small (at
  // most 32 MiB: 3K at 10 bits is 19 MB) and the frames its threads hold fit in 512 MiB, each frame by an
  // encoder of its own (FrameEncoders); larger frames (a 6K frame is 80 MB at 10 bits) go one at a time over
  // the encoder's slice threads, and so does DNxHR always, whose encoder keeps a rate-control table of
  // hundreds of MB for every frame it encodes at once. The movie's memory stays bounded by the frame cache's
  // budget and the frames in flight so.
  constexpr double kMiB = 1 << 20;
  const double frameBytes = static_cast<double>(av_image_get_buffer_size(pixelFormat, format.width, format.height, 1));
  const unsigned threads = DefaultInFlight();
  // A frame's packet must come out of its own encoder as soon as the frame goes in.
  const bool sideBySide = prores && (codec->capabilities & AV_CODEC_CAP_DELAY) == 0 && threads > 1 &&
                          frameBytes <= 32 * kMiB && threads * frameBytes <= 512 * kMiB;
  s.encoder = sideBySide ? openEncoder(1, 0) : openEncoder(static_cast<int>(threads), FF_THREAD_SLICE);
  AVCodecContext& e = *s.encoder;
  const int pictureBytes = av_image_get_buffer_size(e.pix_fmt, e.width, e.height, kPlaneAlignment);
  Check(pictureBytes, "no size for a movie frame");
  s.pictures.reset(av_buffer_pool_init(static_cast<std::size_t>(pictureBytes), nullptr));
  if (!s.pictures) throw std::bad_alloc();
  if (sideBySide) {
    std::vector<EncoderPtr> encoders;
    for (unsigned i = 0; i < threads; ++i) encoders.push_back(openEncoder(1, 0));
    s.sideBySide = std::make_unique<FrameEncoders>(std::move(encoders), s.pictures.get(), *s.profile,
                                                   [&s](AVPacket* packet) { s.WritePacket(packet); });
  }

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
  if (!s.sideBySide) {
    Write(pixels, nullptr);
    return;
  }
  // Pixels that go when the call returns are converted here, in bands on the pool.
  CheckSize(*s.encoder, pixels);
  YcbcrPlanes planes{};
  std::unique_ptr<AVFrame, FrameFree> frame = NewPicture(*s.encoder, s.pictures.get(), *s.profile, planes);
  const auto start = std::chrono::steady_clock::now();
  ConvertToYcbcr(pixels, planes);
  s.times.convert += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  frame->pts = s.nextPts++;
  s.times.encode += s.sideBySide->AddConverted(std::move(frame));
}

void MovieWriter::Write(const HostPixels& pixels, std::shared_ptr<const void> holder) {
  State& s = *mState;
  AVCodecContext& e = *s.encoder;
  CheckSize(e, pixels);
  if (s.sideBySide) {
    s.times.encode += s.sideBySide->Add(pixels, std::move(holder), s.nextPts++);
    return;
  }
  // A new frame each time (its picture from the pool): the encoder's threads may still hold the last ones.
  YcbcrPlanes planes{};
  const std::unique_ptr<AVFrame, FrameFree> frame = NewPicture(e, s.pictures.get(), *s.profile, planes);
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
  if (s.sideBySide) s.sideBySide->Finish();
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
void MovieWriter::Write(const HostPixels&, std::shared_ptr<const void>) {}
void MovieWriter::Finish() {}
std::uint32_t MovieWriter::FramesWritten() const { return 0; }
const MovieStageTimes& MovieWriter::StageTimes() const { return mState->times; }
std::size_t MovieWriter::EncoderTableBytes() const { return 0; }

#endif

}  // namespace osprane
