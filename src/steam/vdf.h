#pragma once

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Valve's key-value text format, as Steam writes "libraryfolders.vdf", the app manifests and
// "registry.vdf": keys each followed by a text or by a section of further pairs in braces.
namespace steam::vdf {

struct Pair {
    std::string key;
    // The text, with its escapes undone; empty for a section.
    std::string value;
    std::vector<Pair> section;
    bool is_section = false;
};

// Sections nest no deeper than this; Steam's own files stay under ten.
inline constexpr std::size_t kMaxDepth = 64;

// The names that a [$…] condition finds true on this system ("WIN32" and "WINDOWS" on Windows,
// "LINUX", "POSIX" and "WIN32" on Linux: Steam takes "WIN32" for any PC), compared without regard
// to letter case.
std::span<const std::string_view> this_platform();

struct Document {
    std::vector<Pair> pairs;
    // False when the text breaks the format: an unclosed quote, section or condition, a stray
    // brace, a key without a value, a NUL byte, or sections nested deeper than kMaxDepth. The
    // pairs then are those read before the break, each open section kept as far as it was read,
    // as Steam keeps them; the pair the break cuts through is left out.
    bool whole = true;
};

// The pairs of a file, in order. Tokens are quoted (escapes \\ \" \n \t undone, any other
// backslash kept as written) or bare; "//" starts a comment; a pair whose [$…] condition fails
// on `platform` is left out. Of keys that differ only in ASCII letter case, the first in a
// section wins and the rest are dropped. Bytes are taken as they are, UTF-8 or not. Time and
// memory are linear in the text.
Document read(std::string_view text, std::span<const std::string_view> platform = this_platform());
// The pairs of a whole file; nothing when the text breaks the format.
std::optional<std::vector<Pair>> parse(
    std::string_view text, std::span<const std::string_view> platform = this_platform());

// The pair with this key in `pairs` (ASCII letter case ignored), or null.
const Pair *find(const std::vector<Pair> &pairs, std::string_view key);
// Its text, when it is one; null for a section or an absent key.
const std::string *text(const std::vector<Pair> &pairs, std::string_view key);
// The section reached through these keys one inside the other, or null.
const std::vector<Pair> *section(const std::vector<Pair> &pairs, std::initializer_list<std::string_view> keys);

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);

} // namespace steam::vdf
