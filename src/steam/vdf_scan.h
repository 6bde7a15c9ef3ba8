#pragma once

#include <cstddef>
#include <limits>
#include <string_view>
#include <vector>

namespace steam {

// The captured values of the pattern "key"\s+"([^"]+)" in `text`: every non-overlapping match
// in order of position, at most `limit` of them. Behaves exactly as that regular expression does
// in ECMAScript syntax (case-sensitive, \s being the C locale's white space, line ends
// included) without std::regex, whose matcher is slow and recurses once per character of a
// long value. The views point into `text`.
std::vector<std::string_view> quoted_values(
    std::string_view text, std::string_view key, std::size_t limit = std::numeric_limits<std::size_t>::max());

// Whether `text` is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool is_valid_utf8(std::string_view text);

// Whether a manifest's "installdir" names one folder inside "common": not empty, not "." or
// "..", without "/" or "\", and neither absolute nor bound to a drive. Anything else would lead
// the job outside the Steam library.
bool is_plain_folder_name(std::string_view name);

} // namespace steam
