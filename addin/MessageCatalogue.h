// The component's texts: messages in English and Russian, and the Russian property name, looked
// up by number in the module's string table.
#pragma once

#include <cstdint>
#include <string>

class HostConnection;

// Message ids of the string table.
enum MessageId : uint16_t {
  kTextTooLongEn = 101,
  kTextTooLongRu = 102,
  kPropertyNameRu = 103,
  kImageTooSmallRu = 104,
  kImageTooSmallEn = 105,
  // 106, the Russian method name, stays in the table; the component uses its literal.
  kLevelOutOfRangeEn = 107,
  kLevelOutOfRangeRu = 108,
  kLevelNotIntegerEn = 109,
  kLevelNotIntegerRu = 110,
  kSizeNotPositiveEn = 112,
  kSizeNotIntegerEn = 113,
  kSizeNotPositiveRu = 114,
  kSizeNotIntegerRu = 115,
};

// The entry of id in the string table (its count unit, then the text), or null when absent.
const char16_t* FindStringResource(uint16_t id);

// The text of entry id; empty when absent.
std::u16string LoadMessageText(uint16_t id);

// Reports the English or the Russian message, by the calling thread's language, to connection
// (nothing when it is null).
void ReportMessage(HostConnection* connection, uint16_t englishId, uint16_t russianId);

// Sends one error to the host with the source "QR Code" and the code 1005.
void PassErrorToHost(HostConnection* connection, const std::u16string& text);
