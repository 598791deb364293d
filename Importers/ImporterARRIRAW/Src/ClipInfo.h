// What the host learns about an open clip.
#pragma once

#include <string>

#include <ArriRawSDK/ArriRaw.h>

namespace ARRIRAW {

// The clip's start timecode as text: hh:mm:ss:ff, with ';' between the fields for drop-frame timecode.
std::string FormatStartTimecode(const ArriRaw::RawImageMetadata& metadata);

inline constexpr const char16_t* kSourceSettingsEffectName = u"ZK.DRVN ARRIRAW.SourceSettings";

}  // namespace ARRIRAW
