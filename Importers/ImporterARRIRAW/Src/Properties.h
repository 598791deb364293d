// The properties report: the raw development values and the camera's identity from a clip's first frame.
#pragma once

#include <string>

#include <ArriRawSDK/ArriRaw.h>

namespace ARRIRAW {

// A float as the report shows it: six significant digits, fixed notation for decimal exponents from -4 to 5
// and scientific notation (at least two exponent digits) otherwise, without trailing zeros; always a full
// stop, whatever the process's locale.
std::string FormatReportFloat(float value);

// The whole report, lines ended by a line feed, labels through the host's localiser.
std::string BuildPropertiesText(const ArriRaw::RawImageMetadata& metadata);

}  // namespace ARRIRAW
