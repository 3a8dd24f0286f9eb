#include "addin/GenerateQRCode.h"

#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "addin/HostBlocks.h"
#include "addin/MessageCatalogue.h"
#include "image/Png.h"
#include "image/SymbolImage.h"
#include "os/Platform.h"
#include "qr/Tables.h"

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

// An 8-bit text carries the bytes as bit characters: only whole '0'/'1' octets make bytes, most
// significant bit first.
bool BitCharactersToBytes(std::string_view text, std::string& bytes) {
  if (text.size() % 8 != 0 || text.find_first_not_of("01") != std::string_view::npos) {
    return false;
  }
  bytes.assign(text.size() / 8, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) {
    unsigned value = 0;
    for (size_t bit = 0; bit < 8; ++bit) value = value << 1 | (text[8 * i + bit] == '1' ? 1U : 0U);
    bytes[i] = static_cast<char>(value);
  }
  return true;
}

// The bytes to encode: a UTF-16 text's UTF-8 bytes, or the bytes an 8-bit text spells out.
bool TextToBytes(const HostVariant& text, std::string& bytes) {
  if (text.value == nullptr) return false;
  if (text.type == kVariantWideText) {
    return os::Utf16ToUtf8(static_cast<const char16_t*>(text.value), bytes);
  }
  if (text.type == kVariantNarrowText) {
    return BitCharactersToBytes(static_cast<const char*>(text.value), bytes);
  }
  return false;
}

void ReportImageError(HostConnection* connection, ImageError error) {
  switch (error) {
    case ImageError::kTextTooLong:
      return ReportMessage(connection, kTextTooLongEn, kTextTooLongRu);
    case ImageError::kImageTooSmall:
      return ReportMessage(connection, kImageTooSmallEn, kImageTooSmallRu);
  }
}

}  // namespace

bool GenerateQRCode(HostConnection* connection, HostMemoryManager* memoryManager,
                    const std::u16string& fileName, HostVariant* result, HostVariant* arguments,
                    int32_t count) {
  if (result == nullptr || arguments == nullptr || count < kArgumentCount) return false;
  try {
    const HostVariant& level = arguments[1];
    const HostVariant& size = arguments[2];

    // The text becomes bytes here, once.
    std::string bytes;
    if (!TextToBytes(arguments[0], bytes)) return false;

    if (!IsInteger(level)) {
      ReportMessage(connection, kLevelNotIntegerEn, kLevelNotIntegerRu);
      return false;
    }
    const int32_t levelValue = IntegerOf(level);
    if (levelValue < 0 || levelValue >= kLevelCount) {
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

    SymbolImage image =
        BuildSymbolImage(std::move(bytes), static_cast<CorrectionLevel>(levelValue), imageSize);
    if (const auto* error = std::get_if<ImageError>(&image)) {
      ReportImageError(connection, *error);
      return false;
    }
    const std::vector<uint8_t> png = EncodePng(std::get<SymbolRaster>(image));
    image = {};
    if (png.empty()) return false;

    // The file copy is best effort: the caller gets the same bytes whether or not it was written.
    if (!fileName.empty()) os::WriteWholeFile(fileName, png.data(), png.size());
    if (!CopyToHost(memoryManager, png.data(), static_cast<uint32_t>(png.size()), result->value)) {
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
