// The 12-bit packing: our packer and unpacker agree with each other and with LibRaw's independent reader.
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <ArriRawSDK/ArriRaw.h>
#include <TestSupport/ScratchFolder.h>

#include "ArriClipWriter.h"

namespace {

// Builds a whole frame file in memory, a header followed directly by the packed codes, so that
// unpackSensorData can be given the same layout as a file on disk. The recorded and the active
// area are set to the same size, and codes must hold width * height values.
std::vector<std::uint8_t> frameWithCodes(std::uint32_t width, std::uint32_t height,
                                         const std::vector<std::uint16_t>& codes) {
  arimake::ClipOptions o;
  o.geometry = {width, height, width, height};
  const ArriRawMeta::ArriFileHeaderV3 header = arimake::makeHeader(o, 0);
  std::vector<std::uint8_t> file(sizeof(header) + header.imageDataSize);
  std::memcpy(file.data(), &header, sizeof(header));
  EXPECT_FALSE(ArriRaw::packSensorData(codes.data(), width, height, file.data() + sizeof(header), header.imageDataSize)
                   .isError());
  return file;
}

TEST(SensorData, PackThenUnpackIsTheIdentityForAnyEvenWidth) {
  // A fixed seed gives the same codes on each run, so a failure repeats.
  std::mt19937 random(7);
  // 96 fills whole 3-word groups per row; 98 and 6 make rows start inside a word.
  for (std::uint32_t width : {96u, 98u, 6u}) {
    // Eight 12-bit codes fill three 32-bit words. A row of 98 takes 1176 bits, or 36.75 words, and
    // a row of 6 takes 2.25 words, so over ten rows the starting position within a word keeps
    // shifting.
    const std::uint32_t height = 10;
    std::vector<std::uint16_t> codes(width * height);
    // The mask keeps each code within 12 bits; a larger value could not survive the round trip.
    for (auto& c : codes) c = static_cast<std::uint16_t>(random() & 0xFFF);
    const std::vector<std::uint8_t> file = frameWithCodes(width, height, codes);
    std::vector<std::uint16_t> back(codes.size());
    ASSERT_FALSE(ArriRaw::unpackSensorData(file.data(), file.size(), back.data(), back.size()).isError());
    EXPECT_EQ(back, codes) << "width " << width;
  }
}

TEST(SensorData, StreamOrderIsSwappedPairsMostSignificantBitFirst) {
  // Columns 0..7 hold 0x001..0x008; the stream starts with column 1, then column 0, ...
  const std::vector<std::uint16_t> codes = {1, 2, 3, 4, 5, 6, 7, 8};
  std::vector<std::uint8_t> packed(12);
  ASSERT_FALSE(ArriRaw::packSensorData(codes.data(), 8, 1, packed.data(), packed.size()).isError());
  std::uint32_t w0;
  std::memcpy(&w0, packed.data(), 4);
  // Column 1 fills the top 12 bits, column 0 the next 12, and the upper 8 bits of column 3 the
  // rest. With these codes the word is 0x00200100.
  EXPECT_EQ(w0, (0x002u << 20) | (0x001u << 8) | (0x004u >> 4));
}

#ifndef _WIN32

std::filesystem::path findOnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string all = path != nullptr ? path : "";
  std::size_t start = 0;
  while (start <= all.size()) {
    // For the last entry find returns npos; clamping it to the length makes start pass the end,
    // which ends the loop.
    const std::size_t end = std::min(all.find(':', start), all.size());
    const std::filesystem::path candidate = std::filesystem::path(all.substr(start, end - start)) / program;
    // An empty entry, as in "a::b", is skipped: it would leave the bare program name, looked up in
    // the current directory.
    if (end > start && std::filesystem::exists(candidate)) return candidate;
    start = end + 1;
  }
  return {};
}

// Reads a binary 16-bit PGM (big-endian samples).
std::vector<std::uint16_t> readPgm16(const std::filesystem::path& path, int& width, int& height) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int maxValue = 0;
  in >> magic >> width >> height >> maxValue;
  // Takes the single whitespace byte that ends the header. Skipping more would eat samples whose
  // bytes happen to look like whitespace.
  in.get();
  EXPECT_EQ(magic, "P5");
  EXPECT_EQ(maxValue, 65535);
  std::vector<std::uint16_t> samples(static_cast<std::size_t>(width) * height);
  for (auto& s : samples) {
    // Declarators are evaluated from left to right, so the high byte is read first: 0x0F then 0xFF
    // gives 4095.
    const int hi = in.get(), lo = in.get();
    s = static_cast<std::uint16_t>((hi << 8) | lo);
  }
  EXPECT_TRUE(in.good());
  return samples;
}

// LibRaw (Debian's libraw-bin) reads our frames bit for bit: an independent check of the packing.
TEST(SensorData, LibRawReadsTheSameSensorValues) {
  const std::filesystem::path tool = findOnPath("unprocessed_raw");
  ASSERT_FALSE(tool.empty()) << "unprocessed_raw not found on PATH; install libraw-bin";
  const osptest::ScratchFolder folder("arisdk-libraw");

  arimake::ClipOptions o;
  o.geometry = *arimake::geometryPreset("small");
  o.cameraModel = "ALEXA";
  o.whiteBalanceKelvin = 3200;  // uneven channels, so a swapped pair would show
  const std::vector<std::filesystem::path> paths = arimake::writeClip(o, folder.Path());
  ASSERT_EQ(paths.size(), 1u);

  const std::string command =
      "\"" + tool.string() + "\" \"" + paths[0].string() + "\" > \"" + (folder / "log.txt").string() + "\" 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  std::ifstream logFile(folder / "log.txt");
  const std::string log((std::istreambuf_iterator<char>(logFile)), std::istreambuf_iterator<char>());
  int width = 0, height = 0;
  const std::vector<std::uint16_t> libraw = readPgm16(paths[0].string() + ".pgm", width, height);
  ASSERT_EQ(width, 192) << log;
  ASSERT_EQ(height, 108);

  std::ifstream in(paths[0], std::ios::binary);
  const std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::uint16_t> ours(192 * 108);
  ASSERT_FALSE(ArriRaw::unpackSensorData(file.data(), file.size(), ours.data(), ours.size()).isError());
  EXPECT_EQ(ours, libraw);
  // Ties both readers to the codes the camera model produced.
  EXPECT_EQ(ours, arimake::recordSensorCodes(o, 0));
}

#endif

}  // namespace
