// What a header read leaves behind: the parsed header record of one frame file. Held by value; default-
// constructed it holds an all-zero record.
#pragma once

#include "ArriRawSDK/ArriFileHeader.h"

namespace ArriRaw {

class RawImageMetadata {
 public:
  RawImageMetadata();

  // Both forms give the same record; it stays valid as long as this object lives and is not read into again.
  const ArriRawMeta::ArriFileHeaderV3& arriFileHeader() const { return mHeader; }
  ArriRawMeta::ArriFileHeaderV3& arriFileHeader() { return mHeader; }

 private:
  ArriRawMeta::ArriFileHeaderV3 mHeader;
};

}  // namespace ArriRaw
