// Division of a whole command line into arguments. Windows hands a program its
// command line as one text, and Delvox divides it by these rules:
//  1. Between arguments, blanks are passed over: every byte 0x01 to 0x20.
//  2. Two double quotes side by side where an argument would begin are passed
//     over as blanks: an empty quoted argument is no argument at all.
//  3. An argument runs to the next blank outside double quotes, or to the end.
//  4. A double quote opens a quoted stretch and the next one closes it; blanks
//     inside belong to the argument, the quotes never do, and the stretch joins
//     the text on either side (a"b c"d is ab cd). An unclosed one runs to the end.
//  5. There is no escape character: a backslash is ordinary, and no argument
//     can hold a double quote.
//  6. The text is stepped a character at a time in the system's multibyte
//     character set, so the second byte of a character is never a blank or a
//     quote.
//  7. Argument 0, the program's name, is divided the same way and skipped.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace delvox {

/// The position of the character after the one that starts at position in
/// line, in the system's multibyte character set (CharNextA on Windows). Called
/// only for position < line.size(); line is followed by a zero byte when it
/// comes from the system.
using NextCharFn = std::size_t (*)(std::string_view line, std::size_t position);

/// Every byte is a character of its own.
std::size_t NextSingleByteChar(std::string_view line, std::size_t position);

/// The arguments after argument 0, in order: argument 0 (the program's name) is
/// divided by the same rules and skipped. None is ever empty. The line ends at
/// its end or at its first zero byte.
std::vector<std::string> DivideCommandLine(std::string_view line, NextCharFn next_char = NextSingleByteChar);

}  // namespace delvox
