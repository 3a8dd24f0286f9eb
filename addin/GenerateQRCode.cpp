// GenerateQRCode(text, level, size): the component's one method.
#include <cstring>
#include <new>
#include <string_view>

#include "addin/MessageCatalogue.h"
#include "addin/Miravelle.h"
#include "image/Png.h"
#include "image/SymbolImage.h"
#include "os/Platform.h"

namespace {

constexpr int32_t kArgumentCount = 3;
constexpr int32_t kLargestImage = 32767;

bool IsInteger(const HostVariant& value) {
  return value.type == kVariantInt32 || value.type == kVariantInt16;
}

// Integers are read as 32 bits from the start of the value, whichever integer tag they carry.
int32_t IntegerOf(const HostVariant& value) {
  int32_t integer = 0;
  std::memcpy(&integer, &value, sizeof integer);
  return integer;
}

// An 8-bit text is already the bit characters; only whole '0'/'1' octets make bytes.
bool NarrowTextToBitString(const char* text, BitString& bits) {
  const std::string_view view(text);
  if (view.size() % 8 != 0 || view.find_first_not_of("01") != std::string_view::npos) {
    return false;
  }
  bits.assign(view);
  return true;
}

}  // namespace

// The text's UTF-8 bytes, eight bit characters each.
bool TextToBitString(const char16_t* text, BitString& bits) {
  std::string utf8;
  if (!os::Utf16ToUtf8(text, utf8)) return false;
  bits.resize(utf8.size() * 8);
  char* out = bits.data();
  for (const char byte : utf8) {
    const auto value = static_cast<unsigned char>(byte);
    for (int bit = 7; bit >= 0; --bit) *out++ = (value >> bit) & 1 ? '1' : '0';
  }
  return true;
}

bool GenerateQRCode(HostConnection* connection, HostMemoryManager* memoryManager,
                    const std::u16string& fileName, HostVariant* result, HostVariant* arguments,
                    int32_t count) {
  if (result == nullptr || arguments == nullptr || count < kArgumentCount) return false;
  try {
    const HostVariant& text = arguments[0];
    const HostVariant& level = arguments[1];
    const HostVariant& size = arguments[2];

    BitString bits;
    if (text.value == nullptr) return false;
    if (text.type == kVariantWideText) {
      if (!TextToBitString(static_cast<const char16_t*>(text.value), bits)) return false;
    } else if (text.type == kVariantNarrowText) {
      if (!NarrowTextToBitString(static_cast<const char*>(text.value), bits)) return false;
    } else {
      return false;
    }

    if (!IsInteger(level)) {
      ReportMessage(connection, kLevelNotIntegerEn, kLevelNotIntegerRu);
      return false;
    }
    const int32_t levelValue = IntegerOf(level);
    if (levelValue < 0 || levelValue > 3) {
      ReportMessage(connection, kLevelOutOfRangeEn, kLevelOutOfRangeRu);
      return false;
    }
    if (!IsInteger(size)) {
      ReportMessage(connection, kSizeNotIntegerEn, kSizeNotIntegerRu);
      return false;
    }
    const int32_t sizeValue = IntegerOf(size);
    if (sizeValue <= 0) {
      ReportMessage(connection, kSizeNotPositiveEn, kSizeNotPositiveRu);
      return false;
    }
    // The largest image the component makes; larger requests get that.
    const int16_t imageSize = static_cast<int16_t>(std::min(sizeValue, kLargestImage));

    SymbolRaster raster;
    if (!BuildSymbolImage(std::move(bits), static_cast<CorrectionLevel>(levelValue), imageSize,
                          raster)) {
      if (LastGenerationError == kTextTooLong) {
        ReportMessage(connection, kTextTooLongEn, kTextTooLongRu);
      } else if (LastGenerationError == kImageTooSmall) {
        ReportMessage(connection, kImageTooSmallEn, kImageTooSmallRu);
      }
      return false;
    }
    const std::vector<uint8_t> png = EncodePng(raster, fileName);
    LastGenerationError = kNoGenerationError;
    raster = {};

    if (png.empty() ||
        !CopyToHost(memoryManager, png.data(), static_cast<uint32_t>(png.size()), result->value)) {
      return false;
    }
    result->length = static_cast<uint32_t>(png.size());
    result->type = kVariantBlob;
    return true;
  } catch (...) {
    // Out of memory somewhere in the pipeline: nothing to report, nothing kept.
    return false;
  }
}
