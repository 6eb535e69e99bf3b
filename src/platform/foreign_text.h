#pragma once
// Text from files written elsewhere. The program keeps its texts as UTF-8; settings files made on
// other systems hold 8-bit text (Windows-1252), whose bytes are no valid UTF-8 and used to be
// stored as U+FFFD for ever.

#include <cstddef>
#include <string>
#include <string_view>

/// The text as UTF-8: bytes that are valid UTF-8 as they are, any other text read as
/// Windows-1252 (its five unassigned bytes as the control characters of the same value).
std::string textFromForeignBytes(std::string_view bytes);

/// True when the bytes are valid UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool isValidUtf8(std::string_view bytes);

/// The number of characters of a UTF-8 text.
size_t utf8Characters(std::string_view text);
/// The first `characters` characters of a UTF-8 text (all of it when it has no more).
std::string_view utf8Prefix(std::string_view text, size_t characters);
