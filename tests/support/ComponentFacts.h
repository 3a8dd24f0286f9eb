// What the component is documented to be, written down once for every test, the soak and the
// fuzzer: names, codes, the messages in both languages, and the QR Code capacities and sizes
// the checks rely on. Taken from the component's documentation and the QR Code standard, never
// from the component's sources, so that the tests stay an independent witness of them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace facts {

// The library's one class and its extension name, as the host sees them (UTF-16).
inline constexpr const char16_t* kClassName = u"Miravelle";
inline constexpr const char16_t* kExtensionName = u"Korvane";
inline constexpr int32_t kInterfaceVersion = 2000;

// The one property and the one method, English (language 0) and Russian (language 1).
struct Names {
  const char16_t* english;
  const char16_t* russian;
};
inline constexpr Names kFileName{u"FileName", u"ИмяФайла"};
inline constexpr Names kGenerateQRCode{u"GenerateQRCode", u"СоздатьQRКод"};
inline constexpr int32_t kGenerateQRCodeParameters = 3;

// Every error report carries this source, and this number as its code and its status.
inline constexpr const char16_t* kErrorSource = u"QR Code";
inline constexpr uint16_t kErrorCode = 1005;
inline constexpr int32_t kErrorStatus = 1005;

// The messages, as the host receives them (here UTF-8). "\n " is a line feed and a space.
struct Message {
  const char* english;
  const char* russian;
};
inline constexpr Message kTooLong{"Maximal string length exceeded!",
                                  "Превышено максимальное значение длины строки!"};
inline constexpr Message kTooSmall{"Destined place is too small!",
                                   "Выделенная область слишком мала!"};
inline constexpr Message kLevelRange{
    "Wrong correction level!\n The only acceptable values are: 0, 1, 2, 3",
    "неверно задан уровень коррекции!\n Принимаемые значения: 0, 1, 2, 3"};
// The Russian text without the stray letter after "быть" that the original catalogue had.
inline constexpr Message kLevelType{
    "Error correction parameter must be int or short int\n and the only acceptable values are: "
    "0, 1, 2, 3",
    "Уровень коррекции должен быть целочисленным значением!\n Принимаемые значения: 0, 1, 2, 3"};
inline constexpr Message kSizeRange{"Image size must be more than 0",
                                    "Размер изображения должен быть больше нуля"};
inline constexpr Message kSizeType{"Image size parameter must be int or short int",
                                   "Размер изображения должен быть целочисленным значением"};

// Error-correction levels L, M, Q, H are the integers 0 to 3.
inline constexpr int32_t kLevels = 4;
// The most text bytes a symbol holds, in byte mode, at levels L, M, Q, H: version 40's.
inline constexpr size_t kMostBytes[kLevels] = {2953, 2331, 1663, 1273};
// The most in a version whose count indicator has 8 bits (version 9).
inline constexpr size_t kMostBytesInVersion9[kLevels] = {230, 180, 130, 98};

// A symbol's side in modules: 17 + 4 × version, plus a quiet zone of four modules on each side.
inline constexpr int32_t kQuietZone = 4;
constexpr int32_t SymbolSide(int version) { return 17 + 4 * version; }
constexpr int32_t ImageModules(int version) { return SymbolSide(version) + 2 * kQuietZone; }
inline constexpr int32_t kSmallestImage = ImageModules(1);        // 29
inline constexpr int32_t kLargestSymbolImage = ImageModules(40);  // 185
// Image sizes above this are taken as it.
inline constexpr int32_t kLargestImageSize = 32767;

}  // namespace facts
