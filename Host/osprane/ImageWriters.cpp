/*
 * Encodes pictures as PNG, TIFF or OpenEXR under a temporary name and moves them to their final
 * name once complete. The two uncommitted writers create a WrittenPicture first and then run an
 * encoder, so an encoder that throws has its partial file removed while the stack unwinds. The
 * caller calls Commit to rename the file, or drops the object to discard it. OSPRANE_IMAGE_WRITERS
 * selects the library encoders; without it PNG is the one format on offer.
 */
#include "ImageWriters.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

#include <HostKit/Paths.h>
#include <HostKit/Plugin.h>

#include "FileHash.h"
#include "PartialFile.h"
#include "PngEncoder.h"

#if defined(OSPRANE_IMAGE_WRITERS)
#include <png.h>
#include <tiffio.h>

#include <ImfAcesFile.h>
#include <ImfIntAttribute.h>
#include <ImfRgbaFile.h>
#include <ImfStandardAttributes.h>
#include <ImfStringAttribute.h>
#include <ImfTimeCode.h>
#endif

namespace osprane {
namespace {

#if defined(OSPRANE_IMAGE_WRITERS)

// ": the disk is full" and the like, when the system said why a write failed.
std::string WriteFailure(int error) { return error == 0 ? std::string() : ": " + DescribeFileError(error); }

// Closes the stream on every way out of WritePng, exceptions included. Close is the checked way
// out and may be called once; the destructor covers the rest.
class StdioFile {
 public:
  explicit StdioFile(const std::filesystem::path& path) : mFile(std::fopen(path.c_str(), "wb")) {
    if (mFile == nullptr) throw std::runtime_error("cannot create " + HostKit::PathText(path) + WriteFailure(errno));
  }
  ~StdioFile() {
    if (mFile != nullptr) std::fclose(mFile);
  }
  StdioFile(const StdioFile&) = delete;
  StdioFile& operator=(const StdioFile&) = delete;
  std::FILE* Get() const { return mFile; }
  // Closes the file; false when the last writes did not reach it.
  bool Close() {
    // Stdio buffers writes, so a full disk may show up only when fclose flushes. The stream is
    // gone even if that fails, hence the pointer is cleared in both cases and the destructor does
    // not close it again.
    const bool closed = std::fclose(mFile) == 0;
    mFile = nullptr;
    return closed;
  }

 private:
  std::FILE* mFile;
};

// Tests the primaries and the white point together, because the callers write all four or none.
// Only the lower bound is tested.
bool ChromaticitiesFit(const Chromaticities& c) {
  for (const auto& xy : {c.red, c.green, c.blue, c.white}) {
    if (xy[0] < 0.0f || xy[1] < 0.0f) return false;
  }
  return true;
}

// libpng's own handlers print to standard error; the one line osprane says is made from errno instead.
void PngFailed(png_structp png, png_const_charp) { png_longjmp(png, 1); }
// Returns to libpng, so a warning does not stop the write; an error jumps back to the setjmp in
// WritePng instead.
void PngWarned(png_structp, png_const_charp) {}

// A libpng error lands at the setjmp below with a nonzero value, skips the block and leaves
// `written` false. Success and failure then share the same cleanup, and the exception is thrown
// only after libpng's structures are freed.
void WritePng(const RgbImage& image, const std::filesystem::path& path, const PictureTags& tags) {
  StdioFile file(path);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, &PngFailed, &PngWarned);
  if (png == nullptr) throw std::runtime_error("libpng cannot start");
  png_infop info = png_create_info_struct(png);
  // PNG samples are big-endian.
  std::vector<png_byte> row(std::size_t{image.width} * 6);
  // Read again after libpng's longjmp, so kept out of registers.
  volatile bool written = false;
  // Made before setjmp: libpng's longjmp on a failed write skips the destructors of what is made after it.
  const std::string description = tags.colourSpace.empty() ? std::string() : "colour space: " + tags.colourSpace;
  // Cleared so that a failure without a system error is not blamed on an older one; WriteFailure
  // adds nothing for 0.
  errno = 0;
  // A null info also skips the block, and so ends as a failed write with png still destroyed.
  if (info != nullptr && setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, file.Get());
    png_set_IHDR(png, info, image.width, image.height, 16, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // A low zlib level, which favours speed over file size; the pixels are the same at any level.
    png_set_compression_level(png, 3);
    // cHRM holds no negative coordinate (ALEXA Wide Gamut's blue has one): the text says the space then.
    if (tags.chromaticities && ChromaticitiesFit(*tags.chromaticities)) {
      const Chromaticities& c = *tags.chromaticities;
      // libpng takes the white point first, then red, green and blue.
      png_set_cHRM(png, info, c.white[0], c.white[1], c.red[0], c.red[1], c.green[0], c.green[1], c.blue[0], c.blue[1]);
    }
    if (!description.empty()) {
      png_text text{};
      text.compression = PNG_TEXT_COMPRESSION_NONE;
      text.key = const_cast<char*>("Description");
      // png_text has non-const pointers, but libpng copies both strings in png_set_text.
      text.text = const_cast<char*>(description.c_str());
      png_set_text(png, info, &text, 1);
    }
    // Writes the chunks that precede the pixels, so the size, chromaticities and text must be set
    // by now.
    png_write_info(png, info);
    for (std::uint32_t y = 0; y < image.height; ++y) {
      const std::uint16_t* in = image.Row(y);
      for (std::size_t i = 0; i < std::size_t{image.width} * 3; ++i) {
        // High byte first whatever the machine's own order: 0x1234 is stored as 0x12, 0x34.
        row[2 * i] = static_cast<png_byte>(in[i] >> 8);
        row[2 * i + 1] = static_cast<png_byte>(in[i] & 0xFF);
      }
      png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    written = true;
  }
  png_destroy_write_struct(&png, &info);
  // Kept before Close, which can change errno.
  int failure = errno;
  // Only a complete picture is closed here, since its last buffered bytes can still fail to reach
  // the disk. After an earlier failure the destructor closes the file and the first error is the
  // one reported.
  if (written && !file.Close()) {
    failure = errno;
    written = false;
  }
  if (!written) throw std::runtime_error("cannot write " + HostKit::PathText(path) + WriteFailure(failure));
}

void WriteTiff(const RgbImage& image, const std::filesystem::path& path, const PictureTags& tags) {
  // libtiff's default handlers print to standard error; osprane says one line of its own.
  static const bool sQuiet = [] {
    // The handlers belong to the whole process. The static initialiser sets them once, even when
    // several threads write their first TIFF together.
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
    return true;
  }();
  (void)sQuiet;
  errno = 0;
  TIFF* tiff = TIFFOpen(path.c_str(), "w");
  if (tiff == nullptr) throw std::runtime_error("cannot create " + HostKit::PathText(path) + WriteFailure(errno));
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, image.width);
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, image.height);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 16);
  TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_UINT);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tiff, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
  // Lossless and read by every TIFF reader; the predictor turns smooth 16-bit rows into small differences.
  TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
  TIFFSetField(tiff, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
  // With 0 libtiff picks the strip height from the bytes in a row, so width, samples per pixel and
  // bit depth have to be set before this.
  TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tiff, 0));
  // TIFF's chromaticities are unsigned rationals: a gamut with a negative coordinate is said in words only.
  if (tags.chromaticities && ChromaticitiesFit(*tags.chromaticities)) {
    const Chromaticities& c = *tags.chromaticities;
    // libtiff reads these tags through pointers to float arrays: x and y of white, then x and y of
    // red, green and blue.
    float white[2] = {c.white[0], c.white[1]};
    float primaries[6] = {c.red[0], c.red[1], c.green[0], c.green[1], c.blue[0], c.blue[1]};
    TIFFSetField(tiff, TIFFTAG_WHITEPOINT, white);
    TIFFSetField(tiff, TIFFTAG_PRIMARYCHROMATICITIES, primaries);
  }
  const std::string description = tags.colourSpace.empty() ? std::string() : "colour space: " + tags.colourSpace;
  if (!description.empty()) TIFFSetField(tiff, TIFFTAG_IMAGEDESCRIPTION, description.c_str());
  // TIFFWriteScanline wants a writable buffer, and the predictor may replace samples with
  // differences in place. Each row is therefore copied out of the const image.
  std::vector<std::uint16_t> row(std::size_t{image.width} * 3);
  errno = 0;
  bool written = true;
  // Stops at the first row that fails, so that errno still tells of that failure.
  for (std::uint32_t y = 0; y < image.height && written; ++y) {
    std::copy(image.Row(y), image.Row(y) + row.size(), row.begin());
    written = TIFFWriteScanline(tiff, row.data(), y, 0) == 1;
  }
  // The last strip and the directory reach the file only here.
  written = written && TIFFFlush(tiff) == 1;
  // TIFFClose returns nothing and may change errno, so the outcome is settled by the flush and the
  // error is saved before closing.
  const int failure = errno;
  TIFFClose(tiff);
  if (!written) throw std::runtime_error("cannot write " + HostKit::PathText(path) + WriteFailure(failure));
}

// Any picture in an OpenEXR file: the samples as they are, 1.0 for full scale.
void WriteExr(const RgbImage& image, const std::filesystem::path& path) {
  std::vector<Imf::Rgba> pixels(std::size_t{image.width} * image.height);
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    const std::uint16_t* in = image.samples.data() + 3 * i;
    // Full scale 65535 becomes 1.0 and 32768 about 0.5. No transfer curve is undone, so the values
    // are as linear as the image was.
    pixels[i] = Imf::Rgba(in[0] / 65535.0f, in[1] / 65535.0f, in[2] / 65535.0f, 1.0f);
  }
  try {
    // WRITE_RGB leaves alpha out of the file, although the pixels in memory carry one.
    Imf::RgbaOutputFile file(path.c_str(), static_cast<int>(image.width), static_cast<int>(image.height),
                             Imf::WRITE_RGB);
    // Strides count pixels, not bytes: 1 to the next pixel, the width to the next row.
    file.setFrameBuffer(pixels.data(), 1, image.width);
    file.writePixels(static_cast<int>(image.height));
  } catch (const std::exception& error) {
    // Puts the path into OpenEXR's error and gives callers the same exception type as the other
    // encoders.
    throw std::runtime_error("cannot write " + HostKit::PathText(path) + ": " + error.what());
  }
}

// No sign check is needed here: OpenEXR stores the coordinates as floats, so a gamut with a
// negative one keeps its exact values.
Imf::Chromaticities ExrChromaticities(const Chromaticities& c) {
  return Imf::Chromaticities(Imath::V2f(c.red[0], c.red[1]), Imath::V2f(c.green[0], c.green[1]),
                             Imath::V2f(c.blue[0], c.blue[1]), Imath::V2f(c.white[0], c.white[1]));
}

// "HH:MM:SS:FF", with ';' separators for drop-frame, as OpenEXR's SMPTE time code; nothing for another text.
std::optional<Imf::TimeCode> ExrTimeCode(const std::string& text) {
  int hours = 0, minutes = 0, seconds = 0, frames = 0, used = 0;
  // %n records how many characters were read and does not count towards the 4. Comparing it with
  // the length refuses trailing text: "10:00:00:12x" reads 11 of 12 characters. The range checks
  // matter too, as Imf::TimeCode throws on values outside them and the caller builds it outside
  // its try block.
  if (std::sscanf(text.c_str(), "%d%*[:;]%d%*[:;]%d%*[:;]%d%n", &hours, &minutes, &seconds, &frames, &used) != 4 ||
      static_cast<std::size_t>(used) != text.size() || hours < 0 || hours > 23 || minutes < 0 || minutes > 59 ||
      seconds < 0 || seconds > 59 || frames < 0 || frames > 59) {
    return std::nullopt;
  }
  // One ';' anywhere marks drop-frame, so "01:00:00;02" counts as well as a text with ';'
  // throughout.
  return Imf::TimeCode(hours, minutes, seconds, frames, text.find(';') != std::string::npos);
}

// Writes the half-float samples without converting them. Tags that are empty, zero or out of range
// are left out of the header and do not fail the export.
void WriteSceneLinearExr(const HalfPicture& picture, SceneGamut gamut, const PictureTags& tags,
                         const std::filesystem::path& path) {
  const int width = static_cast<int>(picture.width), height = static_cast<int>(picture.height);
  Imf::Header header(width, height);
  if (!tags.clipName.empty()) header.insert("clipName", Imf::StringAttribute(tags.clipName));
  if (const auto timeCode = ExrTimeCode(tags.timecode)) Imf::addTimeCode(header, *timeCode);
  // The 64-bit fraction has to fit OpenEXR's int over unsigned before the casts; 24000/1001 passes
  // unchanged.
  if (tags.rate && tags.rate->numerator > 0 && tags.rate->denominator > 0 && tags.rate->numerator <= INT32_MAX &&
      tags.rate->denominator <= INT32_MAX) {
    Imf::addFramesPerSecond(header, Imf::Rational(static_cast<int>(tags.rate->numerator),
                                                  static_cast<unsigned>(tags.rate->denominator)));
  }
  if (tags.exposureIndex > 0) Imf::addIsoSpeed(header, static_cast<float>(tags.exposureIndex));
  // Reads the samples in place as Rgba pixels, so they must lie as r, g, b, a halves, width x
  // height of them without row padding. The assertion below checks only the size of a pixel.
  const auto* pixels = reinterpret_cast<const Imf::Rgba*>(picture.rgba.data());
  static_assert(sizeof(Imf::Rgba) == 4 * sizeof(std::uint16_t));
  try {
    if (gamut == SceneGamut::kAces) {
      // The ACES image container: the ACES chromaticities and adopted neutral come with the file class.
      header.compression() = Imf::PIZ_COMPRESSION;
      header.insert("acesImageContainerFlag", Imf::IntAttribute(1));
      Imf::AcesOutputFile file(path.c_str(), header, Imf::WRITE_RGB);
      file.setFrameBuffer(pixels, 1, picture.width);
      file.writePixels(height);
    } else {
      // Readers take an OpenEXR file without chromaticities as Rec. 709, so the other gamuts have
      // to be named in the header.
      Imf::addChromaticities(header, ExrChromaticities(GamutChromaticities(gamut)));
      Imf::RgbaOutputFile file(path.c_str(), header, Imf::WRITE_RGB);
      file.setFrameBuffer(pixels, 1, picture.width);
      file.writePixels(height);
    }
  } catch (const std::exception& error) {
    throw std::runtime_error("cannot write " + HostKit::PathText(path) + ": " + error.what());
  }
}

#else

// Without libpng the header-only encoder writes the same 16-bit RGB file.
void WritePng(const RgbImage& image, const std::filesystem::path& path) {
  const std::vector<unsigned char> png = EncodePng16(image);
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file) throw std::runtime_error("cannot create " + HostKit::PathText(path));
  file.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  // Closed before the last test, because buffered bytes may fail only at this point; the stream's
  // failure flag keeps any earlier write error too.
  file.close();
  if (!file) throw std::runtime_error("cannot write " + HostKit::PathText(path));
}

#endif

}  // namespace

// The match is exact and in lower case: "PNG" and "tif" give nothing.
std::optional<ImageFormat> ImageFormatNamed(std::string_view name) {
  if (name == "png") return ImageFormat::kPng;
  if (name == "tiff") return ImageFormat::kTiff;
  if (name == "exr") return ImageFormat::kExr;
  return std::nullopt;
}

std::string_view ImageFormatExtension(ImageFormat format) {
  switch (format) {
    case ImageFormat::kPng: return "png";
    case ImageFormat::kTiff: return "tiff";
    case ImageFormat::kExr: return "exr";
  }
  // Reached only by a value outside the enumeration.
  return "";
}

bool ImageFormatAvailable([[maybe_unused]] ImageFormat format) {
#if defined(OSPRANE_IMAGE_WRITERS)
  return true;
#else
  return format == ImageFormat::kPng;
#endif
}

WrittenPicture::WrittenPicture(std::filesystem::path partial, std::filesystem::path target)
    : mPartial(std::move(partial)), mTarget(std::move(target)) {}

// Does nothing after Commit or a move, since both leave mPartial empty.
WrittenPicture::~WrittenPicture() { Discard(); }

// The new object starts with empty paths, so the assignment has nothing to discard before it takes
// over the other's file.
WrittenPicture::WrittenPicture(WrittenPicture&& other) noexcept { *this = std::move(other); }

WrittenPicture& WrittenPicture::operator=(WrittenPicture&& other) noexcept {
  if (this != &other) {
    // The file this object still holds is removed first; once its path is overwritten nothing
    // would delete it.
    Discard();
    // exchange leaves the source definitely empty, which a plain move of a path does not promise.
    // Otherwise the source's destructor could delete the file now owned here.
    mPartial = std::exchange(other.mPartial, {});
    mTarget = std::exchange(other.mTarget, {});
  }
  return *this;
}

void WrittenPicture::Discard() noexcept {
  if (mPartial.empty()) return;
  RemovePartialFile(mPartial);
  // An empty path means no file is owned, so a second Discard has no effect.
  mPartial.clear();
}

void WrittenPicture::Commit() {
  std::error_code error;
  // The partial file lies beside its target, so this is a rename within one directory. It replaces
  // an existing target, and until then the old file stays as it was.
  std::filesystem::rename(mPartial, mTarget, error);
  if (error) {
    Discard();
    throw std::runtime_error("cannot name " + HostKit::PathText(mTarget) + ": " + error.message());
  }
  // Gives up ownership, so that the destructor does not remove a later partial file of the same
  // name.
  mPartial.clear();
}

WrittenPicture WriteImageUncommitted(ImageFormat format, const RgbImage& image, const std::filesystem::path& path,
                                     [[maybe_unused]] const PictureTags& tags) {
  std::filesystem::path partial = path;
  // Appended after the extension: "a.png" is written as "a.png.partial". Two writers must not work
  // on the same target at once, as they would share this name.
  partial += ".partial";
  // Made before the encoder runs, so an exception from it removes whatever reached the disk.
  WrittenPicture picture(partial, path);
#if defined(OSPRANE_IMAGE_WRITERS)
  switch (format) {
    case ImageFormat::kPng: WritePng(image, partial, tags); break;
    case ImageFormat::kTiff: WriteTiff(image, partial, tags); break;
    case ImageFormat::kExr: WriteExr(image, partial); break;
  }
#else
  if (format != ImageFormat::kPng) {
    throw std::runtime_error(std::string(ImageFormatExtension(format)) + " is not available in this build");
  }
  WritePng(image, partial);
#endif
  return picture;
}

WrittenPicture WriteExrUncommitted([[maybe_unused]] const HalfPicture& picture, [[maybe_unused]] SceneGamut gamut,
                                   [[maybe_unused]] const PictureTags& tags, const std::filesystem::path& path) {
  std::filesystem::path partial = path;
  partial += ".partial";
  WrittenPicture written(partial, path);
#if defined(OSPRANE_IMAGE_WRITERS)
  WriteSceneLinearExr(picture, gamut, tags, partial);
#else
  throw std::runtime_error("exr is not available in this build");
#endif
  return written;
}

// Writes and commits in one step, with default tags; if either step throws, the partial file is
// removed.
void WriteImage(ImageFormat format, const RgbImage& image, const std::filesystem::path& path) {
  WriteImageUncommitted(format, image, path).Commit();
}

}  // namespace osprane
