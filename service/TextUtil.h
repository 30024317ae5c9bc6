// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <vector>

namespace tarvkeep {

// ASCII only: names, keys and image names of this tool are plain ASCII.
std::string ToLower(std::string text);
// Strips blanks (not tabs) at both ends, as the command-line rules ask.
std::string TrimBlanks(const std::string &text);
bool HasControlChar(const std::string &text);
// The text with control characters shown as '?', safe to put into a one-line message.
std::string Printable(const std::string &text);
// The pieces of text between the separators, empty pieces left out.
std::vector<std::string> SplitNonEmpty(const std::string &text, char separator);

} // namespace tarvkeep
