// Division of a whole command line into arguments: blanks and empty quote pairs between arguments, quoted
// stretches that join the text around them, no escape character. Windows hands
// a program its command line as one text; POSIX systems divide it themselves.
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
