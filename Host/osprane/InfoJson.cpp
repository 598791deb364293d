/*
 * Turns an open ClipSession into one indented JSON document. InfoJson gathers the clip's facts,
 * while SettingsJson decodes the binary settings record and PropertiesJson parses the importer's
 * text report into nested objects. The JSON type keeps insertion order, so the order of the
 * assignments is the order a reader sees.
 */
#include "InfoJson.h"

#include <sstream>

#include <nlohmann/json.hpp>

#include <HostKit/Paths.h>
#include <ImporterAPI/Packed.h>
#include <ImporterAPI/SourceSettingsRecord.h>

#include "ClipSummary.h"
#include "FrameRate.h"
#include "ProjectQueries.h"
#include "SettingsEdit.h"

namespace osprane {
namespace {

using Json = nlohmann::ordered_json;

// Walks the field table and reads each value at its offset, so `record` must cover all the offsets
// listed there. A new table entry of a known kind appears without a change here; a new kind needs
// its own case.
Json SettingsJson(const unsigned char* record) {
  Json settings = Json::object();
  for (const auto& field : ImporterAPI::kSourceSettingsFields) {
    const std::string name(field.name);
    switch (field.kind) {
      case ImporterAPI::SettingsFieldKind::kU32:
        settings[name] = ImporterAPI::ReadAt<std::uint32_t>(record, field.offset);
        break;
      case ImporterAPI::SettingsFieldKind::kI32:
        settings[name] = ImporterAPI::ReadAt<std::int32_t>(record, field.offset);
        break;
      case ImporterAPI::SettingsFieldKind::kF64:
        settings[name] = ImporterAPI::ReadAt<double>(record, field.offset);
        break;
    }
  }
  // Relies on the loop having stored colorEncoding as a number: on a missing key, get would throw.
  const auto meaning = ColorEncodingName(settings["colorEncoding"].get<std::uint32_t>());
  // An encoding without a name gives null, so the key is present either way.
  settings["colorEncodingName"] = meaning.empty() ? Json() : Json(std::string(meaning));
  return settings;
}

// The report's "[Section]" headings become objects, its "Name : value" lines their fields, values as shown.
Json PropertiesJson(const std::string& report) {
  Json properties = Json::object();
  // Fields before the first heading go into the top-level object.
  Json* section = &properties;
  std::istringstream lines(report);
  std::string line;
  while (std::getline(lines, line)) {
    // getline strips only the line feed; a carriage return left behind would hide the closing
    // bracket and end up in values.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
      // Adding a member may move the earlier ones in memory, so the pointer is taken anew at each
      // heading. A repeated heading starts again with an empty object.
      section = &properties[line.substr(1, line.size() - 2)];
      *section = Json::object();
      continue;
    }
    // Splits at the first separator, so "A : b : c" gives the field "A" the value "b : c". Lines
    // without one are skipped.
    const auto colon = line.find(" : ");
    if (colon == std::string::npos) continue;
    (*section)[line.substr(0, colon)] = line.substr(colon + 3);
  }
  return properties;
}

}  // namespace

std::string InfoJson(const ClipSession& session, bool listFiles) {
  // The clip information record is packed: its fields are copied out before JSON binds references to them.
  const auto& info = session.Info();
  const std::uint32_t width = info.width, height = info.height, rateValue = info.rateValue, rateScale = info.rateScale;
  Json document;
  document["clip"] = HostKit::PathText(session.Path());
  document["importer"] = HostKit::PathText(session.Plugin().Path().filename());
  document["displayName"] = session.DisplayName();
  document["frameSize"] = {{"width", width}, {"height", height}};
  Json rate = {{"value", rateValue}, {"scale", rateScale}};
  // Without an exact rate these three fields are absent, while value and scale remain. The
  // quotient comes from the exact fraction, not from the clip's raw pair.
  if (const auto exact = ExactFrameRate(rateValue, rateScale)) {
    rate["numerator"] = exact->numerator;
    rate["denominator"] = exact->denominator;
    rate["framesPerSecond"] = static_cast<double>(exact->numerator) / static_cast<double>(exact->denominator);
  }
  document["frameRate"] = rate;
  document["durationFrames"] = session.FrameCount();
  // What a card check looks for: the frame numbers without a file, and the files shorter than they say.
  AddCardCheck(document, Summarize(session));
  const std::string timecode = session.StartTimecode();
  document["startTimecode"] = timecode;
  // A semicolon marks drop-frame, as in "01:00:00;00"; an empty timecode gives false.
  document["dropFrame"] = timecode.find(';') != std::string::npos;
  // Made an array up front, so a clip offering no sizes gives [] and not null.
  Json sizes = Json::array();
  for (const auto& size : session.FrameSizes()) sizes.push_back({{"width", size.width}, {"height", size.height}});
  document["frameSizes"] = sizes;
  document["settings"] = SettingsJson(session.Settings());
  document["contentState"] = ContentStateText(session);
  document["properties"] = PropertiesJson(PropertiesReport(session));
  // Without the flag the key is left out, which differs from an empty list.
  if (listFiles) {
    Json files = Json::array();
    for (const auto& file : FrameFiles(session)) files.push_back(HostKit::PathText(file));
    document["files"] = files;
  }
  // Paths and names come from the file system: bytes that are not UTF-8 are replaced, never fatal.
  return document.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace osprane
