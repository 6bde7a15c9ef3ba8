/*
 * Scans raw text without building a parse tree: it pulls out the quoted values that follow a
 * quoted key, tests bytes for well-formed UTF-8 and tests a string for being one folder name. The
 * functions share no state. Extracted values are views, so the scanned text must outlive them.
 */
#include "steam/vdf_scan.h"

#include <string>

namespace steam {

namespace {

// A fixed set, since std::isspace follows the locale and is undefined for a negative char.
bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

} // namespace

std::vector<std::string_view> quoted_values(std::string_view text, std::string_view key, std::size_t limit)
{
    std::vector<std::string_view> values;
    const std::string quoted_key = '"' + std::string(key) + '"';
    std::size_t at = text.find(quoted_key);
    while (at != std::string_view::npos && values.size() < limit) {
        const std::size_t after_key = at + quoted_key.size();
        std::size_t open = after_key;
        while (open < text.size() && is_space(text[open]))
            ++open;
        // At least one space must part key and value, so "path""x" is no match.
        if (open > after_key && open < text.size() && text[open] == '"') {
            const std::size_t close = text.find('"', open + 1);
            // An empty value is no match either: with open at 7 and close at 8, close > open + 1
            // fails.
            if (close != std::string_view::npos && close > open + 1) {
                values.push_back(text.substr(open + 1, close - open - 1));
                // Resuming past the closing quote keeps matches from overlapping.
                at = text.find(quoted_key, close + 1);
                continue;
            }
        }
        // No match here; the next one may begin inside this occurrence's closing quote.
        at = text.find(quoted_key, at + 1);
    }
    return values;
}

bool is_valid_utf8(std::string_view text)
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(text.data());
    const std::size_t size = text.size();
    std::size_t i = 0;
    while (i < size) {
        const unsigned char lead = bytes[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = 0;
        // These bounds hold for the second byte alone; later bytes take 80 to BF whatever the
        // lead.
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0)
                low = 0xA0; // overlong
            else if (lead == 0xED)
                high = 0x9F; // surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0)
                low = 0x90; // overlong
            else if (lead == 0xF4)
                high = 0x8F; // past U+10FFFF
        } else {
            return false;
        }
        // Must precede the reads below: a text ending in E2 82 has 2 bytes left where 3 are
        // needed.
        if (size - i < length)
            return false;
        if (bytes[i + 1] < low || bytes[i + 1] > high)
            return false;
        for (std::size_t k = 2; k < length; ++k) {
            if (bytes[i + k] < 0x80 || bytes[i + k] > 0xBF)
                return false;
        }
        i += length;
    }
    return true;
}

bool is_plain_folder_name(std::string_view name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    // ':' binds a name to a drive on Windows ("C:", "C:x"); a Steam folder name never has one.
    return name.find_first_of("/\\:") == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

} // namespace steam
