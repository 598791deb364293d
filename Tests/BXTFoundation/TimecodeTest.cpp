/*
 * Checks Timecode by setting a time from text, adding units or frames and comparing the resulting
 * text. The table covers plain and drop-frame rates, wrapping at midnight in both directions and
 * fields beyond their range; the second test covers rejected input.
 */
#include <gtest/gtest.h>

#include <BXTFoundation/Timecode.h>

namespace {

TEST(Timecode, CountsFramesAtItsRate) {
  struct Case {
    double rate;
    const char16_t* start;
    std::int64_t frames;
    const char16_t* expected;
  };
  // Ten drop-frame minutes at 29.97 hold 10 * 60 * 30 - 9 * 2 = 17982 frames, as nine of them skip
  // two numbers.
  const Case cases[] = {
      {25, u"01:00:00:00", 0, u"01:00:00:00"},
      {25, u"01:00:00:00", 24, u"01:00:00:24"},
      {25, u"01:00:00:00", 25, u"01:00:01:00"},
      {24, u"00:59:59:23", 1, u"01:00:00:00"},
      {50, u"10:00:00:49", 1, u"10:00:01:00"},
      {23.976, u"00:00:00:23", 1, u"00:00:01:00"},
      {25, u"23:59:59:24", 1, u"00:00:00:00"},
      {25, u"00:00:00:00", -1, u"23:59:59:24"},
      // Drop-frame: 00:00:59;29 is followed by 00:01:00;02, but every tenth minute keeps its frames 0 and 1.
      {29.97, u"00:00:59;29", 1, u"00:01:00;02"},
      {29.97, u"00;09;59;29", 1, u"00;10;00;00"},
      {29.97, u"00:00:00;00", 17982, u"00:10:00;00"},
      {59.94, u"00:00:59;59", 1, u"00:01:00;04"},
      // ';' at a rate without drop-frame counting is counted plainly.
      {25, u"00:00:59;24", 1, u"00:01:00:00"},
      // Fields beyond their range carry over, as header digits above 9 give.
      {25, u"01:00:00:40", 0, u"01:00:01:15"},
      {25, u"165:75:99:99", 0, u"22:16:42:24"},
  };
  for (const Case& c : cases) {
    BXT::Timecode timecode(c.rate);
    // Fields too large are accepted. In 165:75:99:99 at 25, 99 frames are 3 s and 24; 102 s are 1
    // min 42; 76 min are 1 h 16; 166 h leave 22 after whole days.
    ASSERT_TRUE(timecode.SetTime(c.start));
    timecode.IncrementHMSF(0, 0, 0, c.frames);
    EXPECT_EQ(timecode.GetString(), c.expected) << BXT::MakeStdString(c.start) << " + " << c.frames << " at " << c.rate;
  }
}

TEST(Timecode, WholeUnitsAndTextsThatAreNoTimecode) {
  BXT::Timecode timecode(25);
  ASSERT_TRUE(timecode.SetTime(u"01:02:03:04"));
  timecode.IncrementHMSF(1, 1, 1, 1);
  EXPECT_EQ(timecode.GetString(), u"02:03:04:05");
  for (const char16_t* text :
       {u"", u"01:02:03", u"01:02:03:04:05", u"aa:00:00:00", u"01::03:04", u"1234567890:0:0:0"}) {
    EXPECT_FALSE(timecode.SetTime(text)) << BXT::MakeStdString(text);
    // A rejected text leaves the earlier time as it was.
    EXPECT_EQ(timecode.GetString(), u"02:03:04:05");
  }
  // A rate of 0 is ignored and the earlier one stays.
  timecode.SetFrameRate(0);
  EXPECT_EQ(timecode.GetFrameRate(), 25);
}

}  // namespace
