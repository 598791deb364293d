// Everything of the ARRIRAW SDK in one include.
#pragma once

#include "ArriRawSDK/ArriFileHeader.h"
#include "ArriRawSDK/ColorScience.h"
#include "ArriRawSDK/DecoderSettings.h"
#include "ArriRawSDK/ErrorValue.h"
#include "ArriRawSDK/ImageData.h"
#include "ArriRawSDK/ImageDecoder.h"
#include "ArriRawSDK/MemoryAllocator.h"
#include "ArriRawSDK/RawImageMetadata.h"
#include "ArriRawSDK/SensorData.h"
