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

// What a text argument gives the pipeline.
enum class TextBytes {
  kReady,    // the bytes to encode
  kTooLong,  // more bytes than any symbol holds; not converted
  kRefused,  // no text, or an 8-bit text that spells no bytes
};

// The most bytes any symbol holds: the largest version's data codewords at level L, the level
// that holds the most (the header not counted, so an upper bound).
size_t LargestSymbolBytes() {
  return DataCapacityBits[LevelRow(CorrectionLevel::L)][kVersionCount - 1] / 8U;
}

// An 8-bit text carries the bytes as bit characters: only whole '0'/'1' octets make bytes, most
// significant bit first.
TextBytes BitCharactersToBytes(std::string_view text, std::string& bytes) {
  if (text.size() % 8 != 0 || text.find_first_not_of("01") != std::string_view::npos) {
    return TextBytes::kRefused;
  }
  if (text.size() / 8 > LargestSymbolBytes()) return TextBytes::kTooLong;
  bytes.assign(text.size() / 8, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) {
    unsigned value = 0;
    for (size_t bit = 0; bit < 8; ++bit) value = value << 1 | (text[8 * i + bit] == '1' ? 1U : 0U);
    bytes[i] = static_cast<char>(value);
  }
  return TextBytes::kReady;
}

// Every UTF-16 unit becomes at least one UTF-8 byte, so a text of more units than any symbol
// holds bytes is too long whatever it says: it is neither measured to its end nor converted, and
// no size computed from a host's huge text can overflow.
TextBytes Utf16TextToBytes(const char16_t* text, std::string& bytes) {
  const size_t most = LargestSymbolBytes();
  size_t length = 0;
  while (length <= most && text[length] != u'\0') ++length;
  if (length > most) return TextBytes::kTooLong;
  return os::Utf16ToUtf8({text, length}, bytes) ? TextBytes::kReady : TextBytes::kRefused;
}

// The bytes to encode: a UTF-16 text's UTF-8 bytes, or the bytes an 8-bit text spells out.
TextBytes TextToBytes(const HostVariant& text, std::string& bytes) {
  if (text.value == nullptr) return TextBytes::kRefused;
  if (text.type == kVariantWideText) {
    return Utf16TextToBytes(static_cast<const char16_t*>(text.value), bytes);
  }
  if (text.type == kVariantNarrowText) {
    return BitCharactersToBytes(static_cast<const char*>(text.value), bytes);
  }
  return TextBytes::kRefused;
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
    const TextBytes text = TextToBytes(arguments[0], bytes);
    if (text == TextBytes::kRefused) return false;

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
    if (text == TextBytes::kTooLong) {
      ReportImageError(connection, ImageError::kTextTooLong);
      return false;
    }

    SymbolImage image =
        BuildSymbolImage(std::move(bytes), static_cast<CorrectionLevel>(levelValue), imageSize);
    if (const auto* error = std::get_if<ImageError>(&image)) {
      ReportImageError(connection, *error);
      return false;
    }
    const PngImage made = EncodePng(std::move(std::get<SymbolRaster>(image)));
    const deflater::OutputBytes& png = made.bytes;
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
