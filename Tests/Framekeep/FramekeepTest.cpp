/*
 * Checks the memory layout, size limits, recycling and lifetime of frames, of sub-frames that look
 * into a parent's pixels, and of the handles that present a frame to the host. Pictures are stored
 * bottom row first, so the tests compare two views of the same memory: GetPictureRow, which counts
 * from the top of the picture, and GetBaseAddress, which is the lowest row. Ownership runs from
 * handle to sub-frame to parent, and the pixels must live as long as the last of them. Creation
 * reports errors as negative results and leaves the output pointer empty.
 */
#include "Framekeep/Framekeep.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

using FK::FramekeepPtr;
using zilmediatypes::kBEPixelFormatBgra16u;
using zilmediatypes::kSquarePixels;

namespace {

FramekeepPtr MakeFrame(std::int32_t width, std::int32_t height, bool clear = true) {
  FramekeepPtr frame;
  // EXPECT is used because ASSERT returns without a value and cannot stand in a function that
  // returns one. Callers that go on to use the frame get an empty pointer on failure.
  EXPECT_EQ(FK::CreateFramekeep(frame, kBEPixelFormatBgra16u, width, height, kSquarePixels, clear, false), 0);
  return frame;
}

std::uint16_t* PixelAt(const FramekeepPtr& frame, std::int32_t x, std::int32_t y) {
  // A pixel is four 16-bit samples, hence 4 * x, and y counts from the top of the picture because
  // the row comes from GetPictureRow.
  return static_cast<std::uint16_t*>(frame->GetPictureRow(y)) + 4 * x;
}

}  // namespace

TEST(Framekeep, RowsAreAlignedAndStoredBottomUp) {
  for (std::int32_t width : {1, 2, 3, 1711}) {
    FramekeepPtr frame = MakeFrame(width, 5);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->GetRowBytes() % FK::kRowAlignment, 0);
    EXPECT_GE(frame->GetRowBytes(), width * 8);
    // With the two checks above, this pins the row to the smallest multiple of the alignment that
    // holds width * 8 bytes.
    EXPECT_LT(frame->GetRowBytes(), width * 8 + FK::kRowAlignment);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(frame->GetBaseAddress()) % FK::kRowAlignment, 0u);
    auto* base = static_cast<unsigned char*>(frame->GetBaseAddress());
    EXPECT_EQ(frame->GetPictureRow(4), base) << "the picture's bottom row comes first in memory";
    EXPECT_EQ(frame->GetPictureRow(0), base + 4 * frame->GetRowBytes());
    std::memset(frame->GetPictureRow(0), 0x5A, static_cast<std::size_t>(width) * 8);  // the sanitizer checks the extent
  }
}

TEST(Framekeep, RefusesSizesAndFormatsItCannotHold) {
  struct Case {
    const char* what;
    std::uint32_t format;
    std::int32_t width, height;
    zilmediatypes::PixelAspectRatio aspect;
  };
  // The two large cases fail at different steps. 300,000,000 pixels of 8 bytes make a row of
  // 2,400,000,000 bytes, above the 32-bit limit of 2,147,483,647. 200,000,000 pixels make
  // 1,600,000,000, which fits, but 1000 such rows come to 1.6 trillion bytes.
  const Case cases[] = {
      {"zero width", kBEPixelFormatBgra16u, 0, 10, kSquarePixels},
      {"zero height", kBEPixelFormatBgra16u, 10, 0, kSquarePixels},
      {"negative", kBEPixelFormatBgra16u, -4, 10, kSquarePixels},
      {"unknown format", 0x12345678, 10, 10, kSquarePixels},
      {"row wider than a 32-bit row count", kBEPixelFormatBgra16u, 300'000'000, 1, kSquarePixels},
      {"frame beyond any block", kBEPixelFormatBgra16u, 200'000'000, 1000, kSquarePixels},
      {"no pixel shape", kBEPixelFormatBgra16u, 10, 10, {0, 1}},
  };
  for (const Case& c : cases) {
    // Starting from a valid frame shows that a refused creation empties the pointer and does not
    // leave the old frame in it.
    FramekeepPtr frame = MakeFrame(2, 2);
    EXPECT_LT(FK::CreateFramekeep(frame, c.format, c.width, c.height, c.aspect, false, false), 0) << c.what;
    EXPECT_FALSE(frame) << c.what;
  }
}

TEST(Framekeep, ClearingWipesRecycledPixels) {
  const std::int32_t width = 37, height = 11;
  void* first = nullptr;
  {
    FramekeepPtr dirty;
    ASSERT_EQ(FK::CreateFramekeep(dirty, kBEPixelFormatBgra16u, width, height, kSquarePixels, false, true), 0);
    // Kept for comparing addresses only; the frame it belongs to is gone after this block.
    first = dirty->GetBaseAddress();
    std::memset(first, 0xFF, static_cast<std::size_t>(dirty->GetRowBytes()) * height);
  }
  FramekeepPtr clean;
  // Same format and size as the dirty frame, which has just been released, so the recycler can
  // hand back the same block. Without that the zero check would prove nothing about wiping.
  ASSERT_EQ(FK::CreateFramekeep(clean, kBEPixelFormatBgra16u, width, height, kSquarePixels, true, true), 0);
  EXPECT_EQ(clean->GetBaseAddress(), first) << "the pixel memory came back from the recycler";
  const auto* bytes = static_cast<const unsigned char*>(clean->GetBaseAddress());
  // Runs over whole rows, so the alignment padding behind each row must be zero too.
  for (std::size_t i = 0; i < static_cast<std::size_t>(clean->GetRowBytes()) * height; ++i)
    ASSERT_EQ(bytes[i], 0) << "byte " << i;
}

// The crop of a developed picture to its active image: the sub-frame sees the parent's pixels, row for row.
TEST(Framekeep, SubFrameSharesTheParentsPixels) {
  FramekeepPtr parent = MakeFrame(40, 30);
  // Left, top, right, bottom, with right and bottom exclusive: 33 - 3 = 30 pixels wide and 26 - 5
  // = 21 rows high.
  const FK::Rect rect{3, 5, 33, 26};
  FramekeepPtr sub;
  ASSERT_EQ(FK::CreateVideoSubFrame(sub, parent, rect), 0);
  EXPECT_EQ(sub->GetWidth(), 30);
  EXPECT_EQ(sub->GetHeight(), 21);
  EXPECT_EQ(sub->GetRowBytes(), parent->GetRowBytes());
  EXPECT_EQ(sub->GetPixelFormat(), parent->GetPixelFormat());
  for (std::int32_t y = 0; y < sub->GetHeight(); ++y)
    ASSERT_EQ(PixelAt(sub, 0, y), PixelAt(parent, rect.left, rect.top + y)) << "picture row " << y;
  // The sub-frame's base is its own bottom row, which is parent row 25, not the parent's base.
  EXPECT_EQ(sub->GetBaseAddress(), PixelAt(parent, rect.left, rect.bottom - 1));

  // Sub-frame pixel (29, 20) is its last one and lies at (3 + 29, 5 + 20) = (32, 25) in the
  // parent.
  PixelAt(sub, 29, 20)[2] = 4242;
  EXPECT_EQ(PixelAt(parent, 32, 25)[2], 4242);

  FramekeepPtr inner;
  // Offsets add up through nested sub-frames: (3 + 1, 5 + 1) gives parent pixel (4, 6).
  ASSERT_EQ(FK::CreateVideoSubFrame(inner, sub, FK::Rect{1, 1, 2, 2}), 0);
  EXPECT_EQ(PixelAt(inner, 0, 0), PixelAt(parent, 4, 6));
}

TEST(Framekeep, SubFrameAndHandleKeepThePixelsAlive) {
  FramekeepPtr parent = MakeFrame(16, 8);
  // A weak pointer sees whether the parent is alive without keeping it so.
  std::weak_ptr<FK::Framekeep> watch = parent;
  FramekeepPtr sub;
  ASSERT_EQ(FK::CreateVideoSubFrame(sub, parent, FK::Rect{2, 2, 10, 6}), 0);
  FK::VPixHandle handle = FK::NewVPixFromFramekeep(sub);
  ASSERT_NE(handle, nullptr);
  parent.reset();
  sub.reset();
  EXPECT_FALSE(watch.expired()) << "the handle holds the sub-frame, which holds the parent";

  // Writes through the handle land in live memory; the address sanitizer would see a freed block.
  auto* record = *handle;
  for (std::int32_t y = 0; y < record->bottom - record->top; ++y)
    std::memset(static_cast<unsigned char*>(record->baseAddress) + y * record->rowBytes, 0x11,
                static_cast<std::size_t>(record->right - record->left) * 8);
  EXPECT_EQ(FK::DisposeVPixFromFramekeep(handle), 0);
  EXPECT_TRUE(watch.expired());
}

TEST(Framekeep, RefusesSubFramesOutsideTheParent) {
  FramekeepPtr parent = MakeFrame(20, 10);
  // On a 20 by 10 parent, the first four each cross one edge by a single pixel. The others lie
  // inside it but have no width, no height, or a left side beyond the right.
  const FK::Rect outside[] = {{-1, 0, 5, 5}, {0, -1, 5, 5}, {0, 0, 21, 5}, {0, 0, 5, 11},
                              {5, 5, 5, 8},  {5, 5, 8, 5},  {9, 0, 3, 5}};
  for (const FK::Rect& rect : outside) {
    FramekeepPtr sub = MakeFrame(1, 1);
    EXPECT_EQ(FK::CreateVideoSubFrame(sub, parent, rect), FK::kFKRectOutsideFrame)
        << rect.left << "," << rect.top << "," << rect.right << "," << rect.bottom;
    EXPECT_FALSE(sub);
  }
  FramekeepPtr sub;
  EXPECT_LT(FK::CreateVideoSubFrame(sub, nullptr, FK::Rect{0, 0, 1, 1}), 0);
  // Right and bottom may equal the parent's size, as they are exclusive.
  EXPECT_EQ(FK::CreateVideoSubFrame(sub, parent, FK::Rect{0, 0, 20, 10}), 0) << "the whole frame is inside";
}

TEST(VPix, RecordDescribesTheFrameForTheHostsSuites) {
  FramekeepPtr frame = MakeFrame(7, 3);
  FK::VPixHandle handle = FK::NewVPixFromFramekeep(frame);
  ASSERT_NE(handle, nullptr);
  const FK::VPixRecord& record = **handle;
  EXPECT_EQ(record.left, 0);
  EXPECT_EQ(record.top, 0);
  EXPECT_EQ(record.right, 7);
  EXPECT_EQ(record.bottom, 3);
  EXPECT_EQ(record.rowBytes, frame->GetRowBytes());
  EXPECT_EQ(record.pixelFormat, kBEPixelFormatBgra16u);
  EXPECT_EQ(FK::GetPixelFormat(handle), kBEPixelFormatBgra16u);
  // The handle gives the lowest address, which is the bottom row. With three rows the top one is
  // therefore two row lengths further on.
  EXPECT_EQ(FK::GetPixelAddress(handle), frame->GetBaseAddress());
  // The top row as the decoder finds it: base + (height − 1) × row bytes.
  EXPECT_EQ(static_cast<unsigned char*>(FK::GetPixelAddress(handle)) + 2 * record.rowBytes, frame->GetPictureRow(0));
  EXPECT_EQ(FK::GetFramekeep(handle), frame);
  EXPECT_EQ(FK::ReleaseVPix(handle), 0);

  EXPECT_EQ(FK::NewVPixFromFramekeep(nullptr), nullptr);
  EXPECT_EQ(FK::GetPixelAddress(nullptr), nullptr);
  EXPECT_EQ(FK::DisposeVPixFromFramekeep(nullptr), 0);
}
