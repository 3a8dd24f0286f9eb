// The messages the component reports, as the host receives them: English and Russian.
#pragma once

namespace addin_test {

// Pairs the English and Russian wording of each message as compile-time narrow literals, in which
// every space and line break counts when a test compares a report exactly.
struct Message {
  const char* english;
  const char* russian;
};
constexpr Message kTooLong{"Maximal string length exceeded!",
                           "Превышено максимальное значение длины строки!"};
constexpr Message kTooSmall{"Destined place is too small!", "Выделенная область слишком мала!"};
constexpr Message kLevelRange{
    "Wrong correction level!\n The only acceptable values are: 0, 1, 2, 3",
    "неверно задан уровень коррекции!\n Принимаемые значения: 0, 1, 2, 3"};
// The adjacent English literals join into one string, the space after the colon included. The line
// breaks fall at different places in the two languages.
constexpr Message kLevelType{
    "Error correction parameter must be int or short int\n and the only acceptable values are: "
    "0, 1, 2, 3",
    "Уровень коррекции должен быть целочисленным значением!\n Принимаемые значения: 0, 1, 2, 3"};
constexpr Message kSizeRange{"Image size must be more than 0",
                             "Размер изображения должен быть больше нуля"};
constexpr Message kSizeType{"Image size parameter must be int or short int",
                            "Размер изображения должен быть целочисленным значением"};

}  // namespace addin_test
