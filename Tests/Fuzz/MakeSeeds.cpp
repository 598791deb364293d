// Writes the fuzz target's seeds into a folder: small clips made by the clip maker, each with a control byte,
// and the table of frames whose headers lie. Usage: MakeSeeds FOLDER
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <ArriClipWriter.h>
#include <ArriRawSDK/ArriFileHeader.h>
#include <ArriRawSDK/SensorData.h>

namespace {

namespace fs = std::filesystem;
using Header = ArriRawMeta::ArriFileHeaderV3;
using Bytes = std::vector<std::uint8_t>;

// The modes of the fuzz target (the first byte of an input).
constexpr std::uint8_t kClipMode = 0;
// The numbers must stay equal to the ones the fuzz target reads, or the seeds of one mode are
// taken for input of another and their bodies mean something else.
constexpr std::uint8_t kSettingsMode = 1;
constexpr std::uint8_t kAsyncMode = 2;
constexpr std::uint8_t kDialogMode = 3;
constexpr std::uint8_t kRecordsMode = 4;

// Control bytes of the clip mode: frame count - 1 in bits 0-1, damage in bits 2-3, first frame damaged
// (bit 4), imports outside the clip (bit 5), copy (bit 6), cancelled copy (bit 7).
constexpr std::uint8_t kOneFrame = 0x00;
// The two count bits hold 3 for 3 + 1 = 4 frames.
constexpr std::uint8_t kFourFrames = 0x03;
// Damage is a two-bit number, not two flags: `kTruncated | kMissing` is 0x0C, which is
// `kDirectory`, so a seed takes one of the three at most.
constexpr std::uint8_t kTruncated = 0x04;
constexpr std::uint8_t kMissing = 0x08;
constexpr std::uint8_t kDirectory = 0x0C;
constexpr std::uint8_t kFirstDamaged = 0x10;
constexpr std::uint8_t kOutside = 0x20;
constexpr std::uint8_t kCopy = 0x40;
// The seeds set this only together with `kCopy`: a cancelled copy of four frames is 0x03 | 0x40 |
// 0x80 = 0xC3.
constexpr std::uint8_t kCancel = 0x80;

// Sets the geometry alone; every other option keeps the clip maker's default, so a seed that needs
// another rate or colour space changes the returned options.
arimake::ClipOptions Tiny(arimake::Geometry geometry) {
  arimake::ClipOptions options;
  options.geometry = geometry;
  return options;
}

// One frame file stands for a whole clip, because the host writes the same bytes as each of its
// frames. A four-frame seed is therefore no larger than a one-frame seed.
Bytes Frame(const arimake::ClipOptions& options) { return arimake::makeFrameFile(options, 0); }

// The 32×16 frame with its header changed by `edit`.
Bytes Lying(const std::function<void(Header&)>& edit) {
  // Only the header changes; the pixel data and the file's length stay those of a 32×16 frame. An
  // edit that sets the width to 31 thus leaves data behind it that was packed for 32.
  Bytes frame = Frame(Tiny({32, 16, 28, 14}));
  Header header;
  // The header is copied out and back instead of edited through a cast pointer, since the vector
  // holds plain bytes and no Header object lives there.
  std::memcpy(&header, frame.data(), sizeof(header));
  edit(header);
  std::memcpy(frame.data(), &header, sizeof(header));
  return frame;
}

// Puts the mode byte before `body`, which is the common start of every seed. An existing file of
// the same name is replaced, and binary mode keeps bytes that look like line ends as they are.
void Write(const fs::path& folder, const std::string& name, std::uint8_t mode, const Bytes& body) {
  Bytes input{mode};
  input.insert(input.end(), body.begin(), body.end());
  std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(input.data()), static_cast<std::streamsize>(input.size()));
  // A stream that did not open stays failed through the write, so a folder that cannot be written
  // to is reported here too.
  if (!out) throw std::runtime_error("cannot write " + (folder / name).string());
}

// The input is the mode, the control byte, then the frame to its end, with no length stored. The
// "copy" seed starts 0x00 0x43 and its frame begins at byte 2.
void WriteClip(const fs::path& folder, const std::string& name, std::uint8_t control, const Bytes& frame) {
  Bytes body{control};
  body.insert(body.end(), frame.begin(), frame.end());
  Write(folder, name, kClipMode, body);
}

// The defaults are the plain record that the settings and dialog seeds start from; each seed then
// changes only the fields it is about.
struct SettingsRecord {
  std::uint32_t tag = 8, colorEncoding = 1, illumination = 0;
  std::int32_t exposureIndex = 800;
  double tint = 0.0, kelvin = 5600.0;
};

// The record's 32 bytes as the host holds them.
Bytes Packed(const SettingsRecord& record) {
  // Each field goes to a fixed offset, so the 32 bytes do not depend on how the compiler lays out
  // the struct. Numbers keep the byte order of the machine that makes the seeds: exposure index
  // 800 (0x320) is 20 03 00 00 at offset 12 on a little-endian one.
  Bytes body(32);
  std::memcpy(body.data(), &record.tag, 4);
  std::memcpy(body.data() + 4, &record.colorEncoding, 4);
  std::memcpy(body.data() + 8, &record.illumination, 4);
  std::memcpy(body.data() + 12, &record.exposureIndex, 4);
  std::memcpy(body.data() + 16, &record.tint, 8);
  std::memcpy(body.data() + 24, &record.kelvin, 8);
  return body;
}

// These seeds carry neither a control byte nor a frame: one mode byte and the record, 33 bytes in
// all.
void WriteSettings(const fs::path& folder, const std::string& name, const SettingsRecord& record) {
  Write(folder, name, kSettingsMode, Packed(record));
}

// A dialog over `record` of a clip of `frame`s: four action bytes (the fuzz target's DialogAction), then OK
// (odd) or Cancel.
void WriteDialog(const fs::path& folder, const std::string& name, std::uint8_t control, const SettingsRecord& record,
                 const Bytes& actions, bool ok, const Bytes& frame) {
  // Nothing here stores a length, so each part must keep its size: with the mode at byte 0,
  // control is byte 1, the record 2 to 33, the actions 34 to 37, the OK byte 38, and the frame
  // starts at 39. More or fewer than four action bytes would shift everything after them.
  Bytes body{control};
  const Bytes packed = Packed(record);
  body.insert(body.end(), packed.begin(), packed.end());
  body.insert(body.end(), actions.begin(), actions.end());
  body.push_back(ok ? 1 : 0);
  body.insert(body.end(), frame.begin(), frame.end());
  Write(folder, name, kDialogMode, body);
}

void MakeSeeds(const fs::path& folder) {
  // An existing folder is no error, and nothing in it is removed: a seed renamed here leaves its
  // old file behind.
  fs::create_directories(folder);
  constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float infinity = std::numeric_limits<float>::infinity();

  // Valid clips of tiny geometries, and what the host can do to them.
  const arimake::Geometry geometries[] = {{16, 8, 16, 8}, {32, 16, 28, 14}, {64, 32, 60, 30}, {34, 10, 2, 2}};
  for (const auto& g : geometries) {
    // Only the first two numbers of a geometry reach the name, so two entries with the same width
    // and height would write the same file.
    const std::string size = std::to_string(g.width) + "x" + std::to_string(g.height);
    WriteClip(folder, "clip-" + size, kOneFrame, Frame(Tiny(g)));
  }
  const Bytes frame = Frame(Tiny({32, 16, 28, 14}));
  const struct {
    const char* name;
    // The flags joined with `|` become an int; the braces of the table accept it as a byte only
    // because the values are constants that fit in one.
    std::uint8_t control;
  } kPlans[] = {
      {"four-frames", kFourFrames},
      {"outside-the-clip", kFourFrames | kOutside},
      {"copy", kFourFrames | kCopy},
      {"copy-cancelled", kFourFrames | kCopy | kCancel},
      {"last-truncated", kFourFrames | kTruncated},
      {"first-truncated", kFourFrames | kTruncated | kFirstDamaged},
      {"gap-in-numbering", kFourFrames | kMissing | kFirstDamaged | kCopy},
      {"last-missing", kFourFrames | kMissing},
      {"directory-named-like-a-frame", kFourFrames | kDirectory | kCopy},
      {"first-is-a-directory", kFourFrames | kDirectory | kFirstDamaged},
  };
  // "gap-in-numbering", for example, has control 0x03 | 0x08 | 0x10 | 0x40 = 0x5B: four frames,
  // the first one missing, then a copy.
  for (const auto& plan : kPlans) WriteClip(folder, std::string("clip-") + plan.name, plan.control, frame);
  {
    // These values go in as options of the clip maker, not as edits of a finished header, so the
    // maker builds the frame knowing them.
    arimake::ClipOptions options = Tiny({32, 16, 28, 14});
    options.frameRate = 23976;
    options.dropFrame = true;
    options.targetColorSpace = 0;
    WriteClip(folder, "clip-23976-drop-frame-rec709", kFourFrames | kOutside, Frame(options));
  }

  // Headers that lie, and files that are not what their names say.
  const std::uint32_t needed = static_cast<std::uint32_t>(ArriRaw::packedSensorDataSize(32, 16));
  // Each edit touches one field or a closely tied few, and the rest of the header stays valid.
  // `needed` is the packed size of the 32×16 frame that Lying starts from, so both must change
  // together; the seeds at `needed` - 1 and + 1 miss it by one byte each way. The edits hold
  // references to locals of this function and must not outlive it.
  const struct {
    const char* name;
    std::function<void(Header&)> edit;
  } kLies[] = {
      {"header-size-0", [](Header& h) { h.headerSize = 0; }},
      {"header-size-short", [](Header& h) { h.headerSize = 1279; }},
      {"header-size-past-the-data", [](Header& h) { h.headerSize = 4097; }},
      {"header-size-huge", [&](Header& h) { h.headerSize = kMax; }},
      {"data-size-0", [](Header& h) { h.imageDataSize = 0; }},
      {"data-size-short", [&](Header& h) { h.imageDataSize = needed - 1; }},
      {"data-size-past-the-end", [&](Header& h) { h.imageDataSize = needed + 1; }},
      {"data-size-huge", [&](Header& h) { h.imageDataSize = kMax; }},
      {"width-0", [](Header& h) { h.imageWidth = 0; }},
      {"height-0", [](Header& h) { h.imageHeight = 0; }},
      {"width-odd", [](Header& h) { h.imageWidth = 31; }},
      {"dimensions-huge", [&](Header& h) { h.imageWidth = h.imageHeight = kMax; }},
      {"dimensions-largest-sensor", [](Header& h) { h.imageWidth = h.imageHeight = 16384; }},
      {"size-smaller-than-data",
       [](Header& h) {
         // The data size is left alone, so 16 × 8 = 128 pixels stand before data packed for 512.
         h.imageWidth = 16;
         h.imageHeight = 8;
       }},
      {"active-larger-than-image",
       [](Header& h) {
         // Two more than the image in each direction.
         h.activeImageWidth = 34;
         h.activeImageHeight = 18;
       }},
      {"active-0", [](Header& h) { h.activeImageWidth = h.activeImageHeight = 0; }},
      {"active-width-0", [](Header& h) { h.activeImageWidth = 0; }},
      {"active-odd",
       [](Header& h) {
         // Both are odd yet smaller than the 32×16 image, so unlike 34 by 18 they do not lie about
         // fitting in it.
         h.activeImageWidth = 27;
         h.activeImageHeight = 13;
       }},
      {"active-downscale-3414", [](Header& h) { h.activeImageWidth = 3414; }},
      {"black-level-4095", [](Header& h) { h.blackLevel = 4095; }},
      {"black-level-huge", [&](Header& h) { h.blackLevel = kMax; }},
      {"ei-0", [](Header& h) { h.exposureIndex = 0; }},
      {"ei-40", [](Header& h) { h.exposureIndex = 40; }},
      {"ei-6400", [](Header& h) { h.exposureIndex = 6400; }},
      {"ei-huge", [&](Header& h) { h.exposureIndex = kMax; }},
      {"kelvin-0", [](Header& h) { h.whiteBalanceKelvin = 0; }},
      {"kelvin-1800", [](Header& h) { h.whiteBalanceKelvin = 1800; }},
      {"kelvin-12000", [](Header& h) { h.whiteBalanceKelvin = 12000; }},
      {"kelvin-huge", [&](Header& h) { h.whiteBalanceKelvin = kMax; }},
      {"tint-nan", [&](Header& h) { h.greenTintFactor = nan; }},
      {"tint-infinite", [&](Header& h) { h.greenTintFactor = -infinity; }},
      {"tint-100", [](Header& h) { h.greenTintFactor = 100.0f; }},
      {"rate-0", [](Header& h) { h.frameRate = 0; }},
      {"rate-huge", [&](Header& h) { h.frameRate = kMax; }},
      {"rate-1", [](Header& h) { h.frameRate = 1; }},
      {"version-2", [](Header& h) { h.headerVersion = 2; }},
      {"version-huge", [&](Header& h) { h.headerVersion = kMax; }},
      {"signature-wrong", [](Header& h) { h.signature[3] = 'J'; }},
      {"byte-order-wrong", [](Header& h) { h.byteOrderMarker = 0x78563412; }},
      {"timecode-not-decimal",
       [&](Header& h) {
         // All bits set makes every group of four bits 15, which is no decimal digit; -1 sets
         // every flag bit likewise.
         h.startTimecode = kMax;
         h.timecodeFlags = -1;
       }},
      {"colour-space-and-flip-unnamed",
       [](Header& h) {
         h.targetColorSpace = 7;
         h.imageFlip = 9;
       }},
      {"pixel-aspect-nan", [&](Header& h) { h.pixelAspectRatio = nan; }},
      {"model-unterminated", [](Header& h) { std::memset(h.cameraModel, 'A', sizeof(h.cameraModel)); }},
      {"model-unknown", [](Header& h) { std::strcpy(h.cameraModel, "NOT A CAMERA"); }},
  };
  // Lying makes a new frame for every entry, so no edit carries over into the next seed.
  for (const auto& lie : kLies) WriteClip(folder, std::string("lie-") + lie.name, kOneFrame, Lying(lie.edit));

  // Leaves an input of two bytes, the mode and the control byte.
  WriteClip(folder, "file-empty", kOneFrame, {});
  // The header is intact and still announces its image data, but the file ends where that data
  // would begin.
  WriteClip(folder, "file-header-only", kOneFrame, Bytes(frame.begin(), frame.begin() + sizeof(Header)));
  WriteClip(folder, "file-shorter-than-a-header", kOneFrame, Bytes(frame.begin(), frame.begin() + 100));
  {
    // The 65536 added bytes are zeros after the image data, and the header does not count them.
    // The padding goes on a copy because the playback seeds below still use `frame`.
    Bytes padded = frame;
    padded.resize(frame.size() + 65536);
    WriteClip(folder, "file-padded", kFourFrames, padded);
  }

  // Settings records handed to the imports.
  const struct {
    // The edits aim at values that comparisons and conversions handle badly: NaN compares false
    // with everything, the smallest 32-bit integer has no positive counterpart, and 1e308 is a
    // finite double too large for a float or an integer.
    const char* name;
    std::function<void(SettingsRecord&)> edit;
  } kRecords[] = {
      {"default", [](SettingsRecord&) {}},
      {"log-c", [](SettingsRecord& r) { r.colorEncoding = 0; }},
      {"tag-7", [](SettingsRecord& r) { r.tag = 7; }},
      {"encoding-unknown", [](SettingsRecord& r) { r.colorEncoding = 9; }},
      {"illumination-unknown", [](SettingsRecord& r) { r.illumination = 7; }},
      {"ei-0", [](SettingsRecord& r) { r.exposureIndex = 0; }},
      {"ei-6400", [](SettingsRecord& r) { r.exposureIndex = 6400; }},
      {"ei-negative", [](SettingsRecord& r) { r.exposureIndex = std::numeric_limits<std::int32_t>::min(); }},
      {"tint-nan", [](SettingsRecord& r) { r.tint = std::nan(""); }},
      {"tint-8", [](SettingsRecord& r) { r.tint = 8.0; }},
      {"kelvin-nan", [](SettingsRecord& r) { r.kelvin = std::nan(""); }},
      {"kelvin-0", [](SettingsRecord& r) { r.kelvin = 0.0; }},
      {"kelvin-huge", [](SettingsRecord& r) { r.kelvin = 1e308; }},
      {"kelvin-negative", [](SettingsRecord& r) { r.kelvin = -5600.0; }},
  };
  for (const auto& record : kRecords) {
    // A new record each time, so every seed differs from the defaults by its own edit only.
    SettingsRecord r;
    record.edit(r);
    WriteSettings(folder, std::string("settings-") + record.name, r);
  }

  // Asynchronous playback: steps of (kind, frame, size, settings length); kinds 0 request, 1 cancel, 2 cancel
  // all, 3 destroy and make anew, 4 close the instance.
  const struct {
    const char* name;
    std::uint8_t control;
    // Four bytes a step, in playing order. "outside-and-refused" asks for frame 9 of four, frame
    // 0x80 (before the start), no width, a width no size gives, and then sends settings of 31
    // bytes, one short of the record. "destroyed-and-closed" goes on requesting after the importer
    // is made anew and after the instance is closed.
    Bytes steps;
  } kPlaybacks[] = {
      {"requests", kFourFrames, {0, 0, 0, 32, 0, 1, 1, 32, 0, 2, 0, 32, 0, 3, 1, 32}},
      {"outside-and-refused", kFourFrames, {0, 9, 0, 32, 0, 0x80, 0, 32, 0, 0, 2, 32, 0, 0, 3, 32, 0, 1, 0, 31}},
      {"cancels-mid-flight", kFourFrames, {0, 0, 0, 32, 0, 1, 0, 32, 1, 1, 0, 32, 2, 0, 0, 32, 0, 2, 1, 40}},
      {"destroyed-and-closed", kFourFrames, {0, 0, 0, 32, 3, 0, 0, 0, 0, 1, 0, 32, 4, 0, 0, 0, 0, 2, 0, 32}},
      {"truncated-frame", kFourFrames | kTruncated, {0, 3, 0, 32, 0, 3, 1, 32}},
  };
  for (const auto& playback : kPlaybacks) {
    // The count tells the reader where the steps end and the frame begins, so a table must hold
    // whole steps, at most 255. "requests" has 16 bytes, count 4, and its frame starts at input
    // byte 3 + 16 = 19.
    Bytes body{playback.control, static_cast<std::uint8_t>(playback.steps.size() / 4)};
    body.insert(body.end(), playback.steps.begin(), playback.steps.end());
    body.insert(body.end(), frame.begin(), frame.end());
    Write(folder, std::string("async-") + playback.name, kAsyncMode, body);
  }

  // Settings dialogs: every control once, with OK and with Cancel, over good and strange records and clips.
  const Bytes every = {0x50, 0x09, 0x52, 0x0B};  // white balance, tint, exposure 10, Rec 709
  // Four bytes, as in `every`, because WriteDialog stores no count.
  const Bytes more = {0x14, 0x1D, 0x06, 0x27};   // scrub, typed white balance, reset, typed tint
  const Bytes small = Frame(Tiny({32, 16, 28, 14}));
  SettingsRecord plain;
  WriteDialog(folder, "dialog-ok", kFourFrames, plain, every, true, small);
  // Differs from "dialog-ok" in the OK byte alone, and so exercises the rule that a dialog not
  // accepted leaves the record as it was.
  WriteDialog(folder, "dialog-cancel", kFourFrames, plain, every, false, small);
  WriteDialog(folder, "dialog-more-ok", kFourFrames, plain, more, true, small);
  SettingsRecord foreign;
  foreign.tag = 9;
  WriteDialog(folder, "dialog-tag-9", kOneFrame, foreign, every, true, small);
  SettingsRecord strange;
  // Several fields are wrong at once here, where the settings seeds change one at a time.
  strange.kelvin = std::nan("");
  strange.tint = 1e308;
  strange.exposureIndex = -1;
  strange.colorEncoding = 7;
  WriteDialog(folder, "dialog-strange-record", kOneFrame, strange, more, true, small);
  WriteDialog(folder, "dialog-missing-last-frame", kFourFrames | kMissing, plain, more, true, small);
  WriteDialog(folder, "dialog-first-frame-truncated", kFourFrames | kTruncated | kFirstDamaged, plain, every, true,
              small);

  // What a host hands in at every length: records of 0 to 64 bytes on the imports and the dialog, settings
  // blocks of 1 to 64 bytes at clip information, each with a dialog script: as text, or from action bytes.
  Bytes packed = Packed(plain);
  // The record is filled up with zeros to the 64 bytes the records mode takes, whatever length a
  // seed claims. That keeps the script flag at input byte 67 and the script from byte 68 on.
  packed.resize(64);
  const std::string text = "slide tintSlider 2.5; type whiteBalanceHotTextNumber 7000; click okButton";
  const Bytes actions = {
      0x00, 0x00, 0,   0,   0,   0,   0,   0,    0xB8, 0x40,
      0x02, 0x03, '6', '5', '0', '0', ';', 0x04, 0x08};  // a slide to 6144 K, typed white balance, OK
  // Makes 65 seeds, on both sides of the record's true 32 bytes. The second byte runs from 0 to 63
  // and is 0 again at length 64.
  for (std::uint8_t length = 0; length <= 64; ++length) {
    Bytes body{length, static_cast<std::uint8_t>(length % 64)};
    body.insert(body.end(), packed.begin(), packed.end());
    // Even lengths, the exact 32 among them, get the script as text; odd ones, such as 31 and 33,
    // get it as action bytes.
    const bool asText = length % 2 == 0;
    // Tells the reader which form follows; the script then runs to the end of the input, without a
    // length or a closing zero.
    body.push_back(asText ? 1 : 0);
    if (asText) {
      body.insert(body.end(), text.begin(), text.end());
    } else {
      body.insert(body.end(), actions.begin(), actions.end());
    }
    Write(folder, "records-" + std::to_string(length), kRecordsMode, body);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // A wrong call returns 2, a failure while writing returns 1, so a calling script can tell them
  // apart.
  if (argc != 2) {
    std::fprintf(stderr, "usage: MakeSeeds FOLDER\n");
    return 2;
  }
  // Catches what Write throws as well as the errors of the filesystem library. Seeds written
  // before the failure stay in the folder.
  try {
    MakeSeeds(argv[1]);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "MakeSeeds: %s\n", error.what());
    return 1;
  }
  return 0;
}
