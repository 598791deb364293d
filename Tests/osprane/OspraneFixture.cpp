/*
 * Turns what the program leaves on disk back into values a test can compare. Both picture readers
 * fill the same top-down 16-bit RGB layout, so samples from a TIFF and a PNG can be set side by
 * side. A file that cannot be read is reported as a non-fatal test failure, and the caller still
 * gets a picture, possibly empty or partly filled. Text is read whole, and a titled block can then
 * be cut out of it.
 */
#include "OspraneFixture.h"

#include <png.h>
#include <tiffio.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace ospranetest {

TiffPicture ReadTiff(const fs::path& path) {
  TiffPicture result;
  TIFF* tiff = TIFFOpen(path.c_str(), "r");
  if (tiff == nullptr) {
    ADD_FAILURE() << "cannot open " << path;
    return result;
  }
  std::uint32_t width = 0, height = 0;
  std::uint16_t samples = 0, bits = 0;
  TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
  // The defaulted getter supplies the TIFF standard's value when a tag is absent, so a missing
  // sample count reads as 1 and fails the check below.
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &result.compression);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_PREDICTOR, &result.predictor);
  EXPECT_EQ(samples, 3);
  EXPECT_EQ(bits, 16);
  Picture& picture = result.picture;
  picture.width = width;
  picture.height = height;
  picture.rgb.resize(std::size_t{width} * height * 3);
  for (std::uint32_t y = 0; y < height; ++y) {
    // Row y starts at y * width * 3: with a width of 320, row 2 starts at sample 1920. After a
    // failed row the rest stay zero.
    if (TIFFReadScanline(tiff, &picture.rgb[std::size_t{y} * width * 3], y, 0) != 1) {
      ADD_FAILURE() << "row " << y << " of " << path << " cannot be read";
      break;
    }
  }
  TIFFClose(tiff);
  return result;
}

// Reads the PNG samples exactly as stored, without the simplified API's colour handling.
Picture ReadPngRaw(const fs::path& path) {
  Picture picture;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    ADD_FAILURE() << "cannot open " << path;
    return picture;
  }
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // A libpng error in this branch jumps back here with a nonzero value, which leads to the else
  // branch; both paths then reach the cleanup.
  if (setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, file);
    png_read_info(png, info);
    picture.width = png_get_image_width(png, info);
    picture.height = png_get_image_height(png, info);
    EXPECT_EQ(png_get_bit_depth(png, info), 16);
    EXPECT_EQ(png_get_color_type(png, info), PNG_COLOR_TYPE_RGB);
    std::vector<png_byte> row(png_get_rowbytes(png, info));
    picture.rgb.resize(std::size_t{picture.width} * picture.height * 3);
    for (std::uint32_t y = 0; y < picture.height; ++y) {
      png_read_row(png, row.data(), nullptr);
      for (std::size_t i = 0; i < std::size_t{picture.width} * 3; ++i) {
        // PNG stores 16-bit samples high byte first, so bytes 0x12, 0x34 become 0x1234 whatever
        // the machine's byte order.
        picture.rgb[std::size_t{y} * picture.width * 3 + i] =
            static_cast<std::uint16_t>(row[2 * i] << 8 | row[2 * i + 1]);
      }
    }
  } else {
    ADD_FAILURE() << "libpng failed on " << path;
  }
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(file);
  return picture;
}

// A file that cannot be opened gives an empty string, not a failure.
std::string ReadText(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The title must match a whole line. Lines keep their two-space indent, the first unindented line
// ends the block, and an absent title gives an empty result.
std::vector<std::string> RecordAfter(const std::string& text, const std::string& title) {
  std::vector<std::string> block;
  bool in = false;
  for (const std::string& line : Lines(text)) {
    if (line == title) {
      in = true;
    } else if (in && line.starts_with("  ")) {
      block.push_back(line);
    } else if (in) {
      break;
    }
  }
  return block;
}

}  // namespace ospranetest
