/*
 * Writes a 16-bit RGB image as PNG, TIFF or EXR under a temporary name and renames it to its
 * target only on commit. WriteImageUncommitted picks the encoder and returns a WrittenPicture,
 * which owns the temporary file until Commit renames it or the destructor deletes it. WriteImage
 * does both steps at once. With OSPRANE_IMAGE_WRITERS defined the image libraries do the encoding;
 * otherwise only PNG is available. The writers report failure by throwing, which leaves the
 * clean-up to the WrittenPicture already made.
 */
#include "ImageWriters.h"

#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

#include <HostKit/Plugin.h>

#include "PngEncoder.h"

#if defined(OSPRANE_IMAGE_WRITERS)
#include <png.h>
#include <tiffio.h>

#include <ImfRgbaFile.h>
#endif

namespace osprane {
namespace {

#if defined(OSPRANE_IMAGE_WRITERS)

// Closes the stream on every way out of WritePng. A successful write calls Close itself, since
// buffered bytes may reach the disk only then and a destructor could not report their loss.
class StdioFile {
 public:
  explicit StdioFile(const std::filesystem::path& path) : mFile(std::fopen(path.c_str(), "wb")) {
    if (mFile == nullptr) throw std::runtime_error("cannot create " + HostKit::PathText(path));
  }
  ~StdioFile() {
    if (mFile != nullptr) std::fclose(mFile);
  }
  StdioFile(const StdioFile&) = delete;
  StdioFile& operator=(const StdioFile&) = delete;
  std::FILE* Get() const { return mFile; }
  // Closes the file; false when the last writes did not reach it.
  bool Close() {
    const bool closed = std::fclose(mFile) == 0;
    // The stream is gone even when fclose fails, so the pointer is cleared either way to keep the
    // destructor from closing it twice.
    mFile = nullptr;
    return closed;
  }

 private:
  std::FILE* mFile;
};

void WritePng(const RgbImage& image, const std::filesystem::path& path) {
  StdioFile file(path);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) throw std::runtime_error("libpng cannot start");
  png_infop info = png_create_info_struct(png);
  // PNG samples are big-endian.
  std::vector<png_byte> row(std::size_t{image.width} * 6);
  // Read again after libpng's longjmp, so kept out of registers.
  volatile bool written = false;
  // libpng was given no error handler, so an error jumps back here with a non-zero value, skips
  // the block and leaves written false. The file and the row buffer are made before this point; a
  // jump over the construction of such objects would bypass their destructors.
  if (info != nullptr && setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, file.Get());
    png_set_IHDR(png, info, image.width, image.height, 16, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // A low zlib level gives up some file size for speed; the pixels are the same.
    png_set_compression_level(png, 3);
    png_write_info(png, info);
    for (std::uint32_t y = 0; y < image.height; ++y) {
      const std::uint16_t* in = image.Row(y);
      for (std::size_t i = 0; i < std::size_t{image.width} * 3; ++i) {
        // Sample 0x1234 is stored as 0x12, 0x34, whatever the machine's byte order.
        row[2 * i] = static_cast<png_byte>(in[i] >> 8);
        row[2 * i + 1] = static_cast<png_byte>(in[i] & 0xFF);
      }
      png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    written = true;
  }
  // Reached after success and after a jump alike; a null info is accepted.
  png_destroy_write_struct(&png, &info);
  // After a failed write Close is not called and the destructor closes the file instead.
  if (!written || !file.Close()) throw std::runtime_error("cannot write " + HostKit::PathText(path));
}

void WriteTiff(const RgbImage& image, const std::filesystem::path& path) {
  TIFF* tiff = TIFFOpen(path.c_str(), "w");
  if (tiff == nullptr) throw std::runtime_error("cannot create " + HostKit::PathText(path));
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
  // Must follow the compression tag: libtiff knows the predictor field only once the LZW codec is
  // chosen.
  TIFFSetField(tiff, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
  // Zero asks for libtiff's default strip height, which depends on the bytes in a row, so width,
  // samples and depth are set before it.
  TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tiff, 0));
  std::vector<std::uint16_t> row(std::size_t{image.width} * 3);
  bool written = true;
  for (std::uint32_t y = 0; y < image.height && written; ++y) {
    // libtiff may apply the predictor inside the buffer it is given, so it gets a copy and the
    // const image stays intact.
    std::copy(image.Row(y), image.Row(y) + row.size(), row.begin());
    written = TIFFWriteScanline(tiff, row.data(), y, 0) == 1;
  }
  // Closed before the throw, so that a failed write does not leak the handle.
  TIFFClose(tiff);
  if (!written) throw std::runtime_error("cannot write " + HostKit::PathText(path));
}

void WriteExr(const RgbImage& image, const std::filesystem::path& path) {
  // The samples are the decoder's encoded values; EXR keeps them as they are, 1.0 for full scale.
  std::vector<Imf::Rgba> pixels(std::size_t{image.width} * image.height);
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    // Three samples per pixel, so pixel i starts at 3 × i. Sample 65535 becomes 1.0 and 0 stays 0;
    // the alpha of 1 only fills the struct, as WRITE_RGB leaves it out of the file.
    const std::uint16_t* in = image.samples.data() + 3 * i;
    pixels[i] = Imf::Rgba(in[0] / 65535.0f, in[1] / 65535.0f, in[2] / 65535.0f, 1.0f);
  }
  try {
    Imf::RgbaOutputFile file(path.c_str(), static_cast<int>(image.width), static_cast<int>(image.height),
                             Imf::WRITE_RGB);
    // The strides count pixels, not bytes: 1 to the next pixel, one width to the next row.
    file.setFrameBuffer(pixels.data(), 1, image.width);
    file.writePixels(static_cast<int>(image.height));
  } catch (const std::exception& error) {
    throw std::runtime_error("cannot write " + HostKit::PathText(path) + ": " + error.what());
  }
}

#else

// Without libpng the header-only encoder writes the same 16-bit RGB file.
void WritePng(const RgbImage& image, const std::filesystem::path& path) {
  // The whole file is encoded in memory before anything is created on disk.
  const std::vector<unsigned char> png = EncodePng16(image);
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file) throw std::runtime_error("cannot create " + HostKit::PathText(path));
  file.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  // Closed before the test, because the last flush can still fail and set the stream's error
  // state.
  file.close();
  if (!file) throw std::runtime_error("cannot write " + HostKit::PathText(path));
}

#endif

}  // namespace

// Names match exactly: "PNG" and "tif" give nothing.
std::optional<ImageFormat> ImageFormatNamed(std::string_view name) {
  if (name == "png") return ImageFormat::kPng;
  if (name == "tiff") return ImageFormat::kTiff;
  if (name == "exr") return ImageFormat::kExr;
  return std::nullopt;
}

std::string_view ImageFormatExtension(ImageFormat format) {
  switch (format) {
    case ImageFormat::kPng:
      return "png";
    case ImageFormat::kTiff:
      return "tiff";
    case ImageFormat::kExr:
      return "exr";
  }
  // Reached only by a value that none of the cases names.
  return "";
}

bool ImageFormatAvailable([[maybe_unused]] ImageFormat format) {
#if defined(OSPRANE_IMAGE_WRITERS)
  return true;
#else
  return format == ImageFormat::kPng;
#endif
}

// A non-empty mPartial means that this object owns a temporary file; an empty one makes Discard do
// nothing.
WrittenPicture::WrittenPicture(std::filesystem::path partial, std::filesystem::path target)
    : mPartial(std::move(partial)), mTarget(std::move(target)) {}

WrittenPicture::~WrittenPicture() { Discard(); }

// Both paths start empty, so the Discard inside the assignment has nothing to delete.
WrittenPicture::WrittenPicture(WrittenPicture&& other) noexcept { *this = std::move(other); }

WrittenPicture& WrittenPicture::operator=(WrittenPicture&& other) noexcept {
  if (this != &other) {
    // The file held so far is deleted before the new one is taken over. The exchange then leaves
    // the source truly empty, which a plain path move does not promise; otherwise the source's
    // destructor could delete the file just handed on.
    Discard();
    mPartial = std::exchange(other.mPartial, {});
    mTarget = std::exchange(other.mTarget, {});
  }
  return *this;
}

void WrittenPicture::Discard() noexcept {
  if (mPartial.empty()) return;
  // The overload with an error code does not throw for a file that is missing or cannot be
  // removed, as a noexcept function called from the destructor needs.
  std::error_code ignored;
  std::filesystem::remove(mPartial, ignored);
  mPartial.clear();
}

void WrittenPicture::Commit() {
  std::error_code error;
  // A file already under the target name is replaced.
  std::filesystem::rename(mPartial, mTarget, error);
  if (error) {
    Discard();
    throw std::runtime_error("cannot name " + HostKit::PathText(mTarget) + ": " + error.message());
  }
  // The temporary name no longer belongs to this object, so the destructor must not remove it.
  mPartial.clear();
}

WrittenPicture WriteImageUncommitted(ImageFormat format, const RgbImage& image, const std::filesystem::path& path) {
  std::filesystem::path partial = path;
  // Appends to the name without a separator: 0001.png becomes 0001.png.partial in the same folder,
  // so the rename does not have to cross file systems.
  partial += ".partial";
  // Made before the writer runs: if that throws, this object's destructor removes the half-written
  // file.
  WrittenPicture picture(partial, path);
#if defined(OSPRANE_IMAGE_WRITERS)
  switch (format) {
    case ImageFormat::kPng:
      WritePng(image, partial);
      break;
    case ImageFormat::kTiff:
      WriteTiff(image, partial);
      break;
    case ImageFormat::kExr:
      WriteExr(image, partial);
      break;
  }
#else
  if (format != ImageFormat::kPng) {
    throw std::runtime_error(std::string(ImageFormatExtension(format)) + " is not available in this build");
  }
  WritePng(image, partial);
#endif
  return picture;
}

void WriteImage(ImageFormat format, const RgbImage& image, const std::filesystem::path& path) {
  WriteImageUncommitted(format, image, path).Commit();
}

}  // namespace osprane
