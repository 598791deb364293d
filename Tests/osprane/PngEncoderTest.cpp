// The header-only PNG encoder that the Windows build writes pictures with: every 16-bit sample comes back
// exactly from independent decoders (stb_image on both builds, libpng where it is installed).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb_image.h>

#if defined(OSP_TEST_LIBPNG)
#include <png.h>
#endif

#include "PngEncoder.h"

namespace {

// Smooth ramps (which the Sub, Up, Average and Paeth filters suit) beside noise (which suits none), so that
// every filter is chosen somewhere.
osprane::RgbImage TestPicture(std::uint32_t width, std::uint32_t height) {
  osprane::RgbImage image{width, height, std::vector<std::uint16_t>(std::size_t{width} * height * 3)};
  std::mt19937 random(width * 7919u + height);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      std::uint16_t* pixel = image.Row(y) + std::size_t{x} * 3;
      const bool noisy = (y / 4) % 3 == 2;
      pixel[0] = noisy ? static_cast<std::uint16_t>(random()) : static_cast<std::uint16_t>(x * 1021u + y * 17u);
      pixel[1] = noisy ? static_cast<std::uint16_t>(random()) : static_cast<std::uint16_t>(y * 4099u);
      pixel[2] = noisy ? static_cast<std::uint16_t>(random()) : static_cast<std::uint16_t>(65535u - x * y * 13u);
    }
  }
  return image;
}

TEST(PngEncoder, SamplesSurviveIndependentDecoders) {
  for (const auto& [width, height] :
       {std::pair{1u, 1u}, std::pair{37u, 23u}, std::pair{300u, 13u}, std::pair{2u, 97u}}) {
    SCOPED_TRACE(testing::Message() << width << " x " << height);
    const osprane::RgbImage image = TestPicture(width, height);
    const std::vector<unsigned char> png = osprane::EncodePng16(image);

    int w = 0, h = 0, channels = 0;
    std::uint16_t* decoded = stbi_load_16_from_memory(png.data(), static_cast<int>(png.size()), &w, &h, &channels, 0);
    ASSERT_NE(decoded, nullptr) << stbi_failure_reason();
    EXPECT_EQ(w, static_cast<int>(width));
    EXPECT_EQ(h, static_cast<int>(height));
    EXPECT_EQ(channels, 3);
    EXPECT_EQ(std::vector<std::uint16_t>(decoded, decoded + image.samples.size()), image.samples);
    stbi_image_free(decoded);

#if defined(OSP_TEST_LIBPNG)
    png_image reader{};
    reader.version = PNG_IMAGE_VERSION;
    ASSERT_NE(png_image_begin_read_from_memory(&reader, png.data(), png.size()), 0) << reader.message;
    EXPECT_EQ(reader.format & PNG_FORMAT_FLAG_LINEAR, PNG_FORMAT_FLAG_LINEAR) << "a 16-bit file";
    // Read as stored: no gamma or alpha handling between the file and the samples.
    reader.format = PNG_FORMAT_LINEAR_RGB;
    std::vector<std::uint16_t> samples(PNG_IMAGE_SIZE(reader) / 2);
    ASSERT_NE(png_image_finish_read(&reader, nullptr, samples.data(), 0, nullptr), 0) << reader.message;
    EXPECT_EQ(samples, image.samples);
#endif
  }
}

TEST(PngEncoder, RefusesAnEmptyPicture) {
  EXPECT_THROW(osprane::EncodePng16(osprane::RgbImage{}), std::runtime_error);
  EXPECT_THROW(osprane::EncodePng16(osprane::RgbImage{4, 4, std::vector<std::uint16_t>(5)}), std::runtime_error);
}

}  // namespace
