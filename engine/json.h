// One JSON string writer for every JSON the program writes (`rivnet check
// --json`, the run report page's data): the text in double quotes, with the
// quote, the backslash and every control character escaped, every byte
// from 0x80 up written as the Latin-1 character it is in a card image
// (\u00XX), and <, > and & escaped, so that the string is valid JSON in
// ASCII whatever the deck holds and can stand inside an HTML script element.
#pragma once

#include <string>

namespace rivnet {

std::string json_string(const std::string& text);

}  // namespace rivnet
