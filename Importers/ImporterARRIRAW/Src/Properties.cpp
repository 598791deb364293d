/*
 * Builds the clip's properties report from its frame metadata and hands it to the host.
 * BuildPropertiesText writes two headed sections, image content and camera device, with one label
 * and value to a line. GetPropertiesText keeps the finished text in the instance and copies it
 * out, or reports the size it needs, so a host may ask twice without a second build.
 */
#include "Properties.h"

#include <charconv>
#include <cstring>
#include <string_view>

#include <BXTFoundation/String.h>
#include <ImporterAPI/SelectorRecords.h>
#include <zilcore/config/Localizer.h>

#include "ArriHeader.h"
#include "ImporterARRIRAW.h"

namespace ARRIRAW {
namespace {

// Joins the prefix and `name` by literal concatenation, so `name` must itself be a string literal.
#define ARRIRAW_PROPERTY_KEY(name) "$$$/Osprane/Importers/ImporterARRIRAW/" name

constexpr const char* kSeparator = "-------------------------------------------------";

// The position in the table is the metadata value: 0 gives REC709 and 2 gives Arri Film Color, so
// reordering entries would mislabel clips.
constexpr const char* kColorSpaceNames[] = {
    ARRIRAW_PROPERTY_KEY("ImageContent_TargetColorSpaceREC709=REC709"),
    ARRIRAW_PROPERTY_KEY("ImageContent_TargetColorSpaceITUP3=ITU P3"),
    ARRIRAW_PROPERTY_KEY("ImageContent_TargetColorSpaceArriFilmColor=Arri Film Color"),
};
// Indexed by the flip value in the same way, where 3 stands for both directions together.
constexpr const char* kFlipNames[] = {
    ARRIRAW_PROPERTY_KEY("ImageContent_FlipValueNone=None"),
    ARRIRAW_PROPERTY_KEY("ImageContent_FlipValuesHoriz=Horizontal"),
    ARRIRAW_PROPERTY_KEY("ImageContent_FlipValuesVert=Vertical"),
    ARRIRAW_PROPERTY_KEY("ImageContent_FlipValuesHorizVert=Horizontal and Vertical"),
};

std::string Localized(const char* key) {
  return BXT::MakeStdString(zilcore::config::Localizer::Get().LocalizeString(key));
}

std::string Flag(bool value) {
  return Localized(value ? ARRIRAW_PROPERTY_KEY("True=True") : ARRIRAW_PROPERTY_KEY("False=False"));
}

// The localised name of an enumerated value; nothing for a value without a name.
template <std::size_t N>
std::string NameOf(const char* const (&names)[N], std::uint32_t value) {
  // The value comes from the clip's metadata, so it is checked against the table's size: a colour
  // space of 3 leaves the text after the label empty instead of reading past the end.
  return value < N ? Localized(names[value]) : std::string();
}

}  // namespace

// Six significant digits without trailing zeros, and a point as the decimal sign in every locale:
// 1.0f gives "1" and 1.3333334f gives "1.33333". The longest results, such as "-1.17549e-38", fit
// easily in the 32 characters.
std::string FormatReportFloat(float value) {
  char text[32];
  const auto [end, error] = std::to_chars(text, text + sizeof(text), value, std::chars_format::general, 6);
  return error == std::errc() ? std::string(text, end) : std::string();
}

// The text always holds at least its line breaks, so it is never empty; GetPropertiesText relies
// on this to tell a built report from a missing one. Labels are localised here, so a kept report
// stays in the language it was built in.
std::string BuildPropertiesText(const ArriRaw::RawImageMetadata& metadata) {
  namespace H = Header;
  std::string text;
  const auto line = [&text](std::string_view piece) {
    text += piece;
    text += '\n';
  };
  // Adds nothing between label and value, so the space between them has to come from the label's
  // text or from the caller.
  const auto labelled = [&text](const char* key, const std::string& value) {
    text += Localized(key);
    text += value;
    text += '\n';
  };
  const auto unsignedValue = [](std::uint32_t value) { return std::to_string(value); };

  line("");
  line(Localized(ARRIRAW_PROPERTY_KEY("Properties=ARRIRAW Properties:")));
  line(kSeparator);
  line("");
  line(Localized(ARRIRAW_PROPERTY_KEY("ImageContent_Content=[Image Content Info]")));
  line(kSeparator);
  // The two labels without a trailing blank of their own get one here.
  labelled(ARRIRAW_PROPERTY_KEY("ImageContent_WhiteBalance=White Balance (Kelvin) :"),
           " " + unsignedValue(H::WhiteBalanceKelvin(metadata)));
  labelled(ARRIRAW_PROPERTY_KEY("ImageContent_GreenTintFactor=Green Tint Factor :"),
           " " + FormatReportFloat(H::GreenTintFactor(metadata)));
  labelled(ARRIRAW_PROPERTY_KEY("ImageContent_WhiteBalanceInCamera=White Balance Applied In Camera : "),
           Flag(H::WhiteBalanceApplied(metadata)));
  labelled(ARRIRAW_PROPERTY_KEY("ImageContent_ExposureIndex=Exposure Index : "),
           unsignedValue(H::ExposureIndex(metadata)));
  labelled(ARRIRAW_PROPERTY_KEY("ImageContent_BlackLevel=Black Level : "), unsignedValue(H::BlackLevel(metadata)));
  labelled(ARRIRAW_PROPERTY_KEY("ImageContent_HighlightDesaturation=Highlight Desaturation : "),
           Flag(H::HighlightDesaturation(metadata)));
  labelled(ARRIRAW_PROPERTY_KEY("ImageContent_TargetColorSpace=Target Color Space : "),
           NameOf(kColorSpaceNames, H::TargetColorSpace(metadata)));
  labelled(ARRIRAW_PROPERTY_KEY("ImageContent_PARAdjustToSquare=Pixel Aspect Ratio (To Square) Correction Factor : "),
           FormatReportFloat(H::PixelAspectRatio(metadata)));
  labelled(ARRIRAW_PROPERTY_KEY("ImageContent_FlipValue=Image Flip : "), NameOf(kFlipNames, H::ImageFlip(metadata)));
  line("");
  line(Localized(ARRIRAW_PROPERTY_KEY("CameraDeviceInformation=[Camera Device Information]")));
  line(kSeparator);
  labelled(ARRIRAW_PROPERTY_KEY("CameraDevice_CameraRev=Camera (Hardware) Revision : "),
           unsignedValue(H::CameraHardwareRevision(metadata)));
  labelled(ARRIRAW_PROPERTY_KEY("CameraDevice_CameraFirmware=Camera (Firmware) Revision : "),
           unsignedValue(H::CameraFirmwareRevision(metadata)));
  labelled(ARRIRAW_PROPERTY_KEY("CameraDevice_CameraSN=Camera Serial Number : "),
           unsignedValue(H::CameraSerialNumber(metadata)));
  labelled(ARRIRAW_PROPERTY_KEY("CameraDevice_CameraID=Camera ID : "), unsignedValue(H::CameraId(metadata)));
  labelled(ARRIRAW_PROPERTY_KEY("CameraDevice_CameraIndex=Camera Index (User specified) : "),
           unsignedValue(H::CameraIndex(metadata)));
  return text;
}

#undef ARRIRAW_PROPERTY_KEY

}  // namespace ARRIRAW

ImporterAPI::Result ImporterARRIRAW::GetPropertiesText(ImporterAPI::PropertiesRec& record) {
  // A build that throws leaves the member empty, so the next request builds again.
  if (mPropertiesText.empty()) mPropertiesText = ARRIRAW::BuildPropertiesText(mFrameMetadata);
  const std::int32_t length = static_cast<std::int32_t>(mPropertiesText.size());
  const std::int32_t size = record.size;
  // With a large enough buffer the text is copied and record.size stays as the host set it.
  // Otherwise the buffer is left alone and record.size becomes the length needed: for a text of
  // 900 bytes, a size of 0 comes back as 900 and a second call with 900 gets the text. Both cases
  // return the same result, so the size is what tells them apart. The length counts the text's
  // bytes without a terminator.
  if (size >= length) {
    if (length > 0) std::memcpy(record.buffer, mPropertiesText.data(), static_cast<std::size_t>(length));
  } else {
    record.size = length;
  }
  return ImporterAPI::kResultNoError;
}
