/*
 * Makes new metadata start from an all-zero header.
 */
#include "ArriRawSDK/RawImageMetadata.h"

#include <cstring>

namespace ArriRaw {

// Clears any padding bytes too.
RawImageMetadata::RawImageMetadata() { std::memset(&mHeader, 0, sizeof(mHeader)); }

}  // namespace ArriRaw
