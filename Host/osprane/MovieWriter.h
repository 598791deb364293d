// QuickTime movies of a clip's decoded frames: ProRes or DNxHR through FFmpeg's libraries, with the clip's
// exact rate, its start timecode as a timecode track and colour tags that say how the frames were
// developed. The movie is written under a temporary name and takes its own name only when complete.
#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "FrameRate.h"
#include "HostFrame.h"

namespace osprane {

enum class MovieCodec { kProRes, kDnxhr };

struct MovieProfile {
  MovieCodec codec;
  std::string_view name;         // as the user names it: "hq", "4444", "hqx", ...
  std::string_view encoderName;  // the FFmpeg encoder's profile option
  int bitDepth;                  // 8 or 10
  bool fullChroma;               // 4:4:4 rather than 4:2:2
};

// "prores" or "dnxhr"; nothing for any other name.
std::optional<MovieCodec> MovieCodecNamed(std::string_view name);
std::string_view MovieCodecLabel(MovieCodec codec);  // "ProRes", "DNxHR"
// The codec's profile of that name; the codec's default (HQ) for an empty name; null for an unknown one.
const MovieProfile* FindMovieProfile(MovieCodec codec, std::string_view name);
// The profile names of a codec, comma-separated, for messages.
std::string MovieProfileNames(MovieCodec codec);
// Whether this build can write movies at all.
bool MoviesAvailable();

enum class MovieColour { kRec709, kLogC };

struct MovieFormat {
  const MovieProfile* profile = nullptr;
  std::int32_t width = 0;
  std::int32_t height = 0;
  ExactRate rate{25, 1};
  // "HH:MM:SS:FF", or "HH:MM:SS;FF" for drop-frame; empty for no timecode track.
  std::string timecode;
  MovieColour colour = MovieColour::kRec709;
  // Further metadata items of the movie, by key.
  std::map<std::string, std::string> metadata;
};

// Seconds spent in each stage of Write and Finish, summed over the frames.
struct MovieStageTimes {
  double convert = 0;  // host pixels into the encoder's Y'CbCr planes
  double encode = 0;   // handing frames to the encoder, its packets to the file
};

class MovieWriter {
 public:
  // Starts the movie at `path` (written as `path` + ".partial" until Finish). Throws std::runtime_error
  // saying what is wrong: a size the codec refuses, a folder that cannot be written.
  MovieWriter(const std::filesystem::path& path, const MovieFormat& format);
  // An unfinished movie is removed.
  ~MovieWriter();
  MovieWriter(const MovieWriter&) = delete;
  MovieWriter& operator=(const MovieWriter&) = delete;

  // The next frame, in order; its size is the movie's. The pixels are copied before the call returns.
  void Write(const HostPixels& frame);
  // The same for pixels that `holder` keeps valid (null: the caller does, until Finish): the writer keeps
  // `holder` until it has copied them, which may be after the call returns, so that frames are converted
  // side by side.
  void Write(const HostPixels& frame, std::shared_ptr<const void> holder);
  // Encodes what is still in flight, closes the file and gives it its name.
  void Finish();

  std::uint32_t FramesWritten() const;
  const MovieStageTimes& StageTimes() const;
  // Memory the encoder keeps for the whole movie beside the frames it holds: DNxHR's rate-control table (a
  // distortion and a bit count for every macroblock at every quantiser it may choose, hundreds of MB at 6K);
  // 0 for ProRes, which keeps nothing of that size.
  std::size_t EncoderTableBytes() const;

 private:
  struct State;
  std::unique_ptr<State> mState;
};

}  // namespace osprane
