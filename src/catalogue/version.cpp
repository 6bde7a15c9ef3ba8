/*
 * Parses version texts in one pass and compares the parsed values. `at` moves through three
 * numbers and an optional letter and must finish exactly at the end, so trailing characters refuse
 * the whole text.
 */
#include "catalogue/version.h"

std::optional<AppVersion> parse_app_version(std::string_view text)
{
    AppVersion version;
    std::size_t at = 0;
    for (std::size_t part = 0; part < version.numbers.size(); ++part) {
        if (part > 0) {
            if (at >= text.size() || text[at] != '.')
                return std::nullopt;
            ++at;
        }
        const std::size_t start = at;
        std::uint32_t value = 0;
        // Nine digits always fit, so no text can wrap round into a smaller number.
        while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - start < 9)
            value = value * 10 + std::uint32_t(text[at++] - '0');
        // Refuses an empty number, as in "1..2", and a tenth digit: "1234567890.0.0" leaves the
        // loop with 123456789 read and "0" still waiting.
        if (at == start || (at < text.size() && text[at] >= '0' && text[at] <= '9'))
            return std::nullopt;
        version.numbers[part] = value;
    }
    if (at < text.size() && text[at] >= 'a' && text[at] <= 'z')
        version.letter = text[at++];
    if (at != text.size())
        return std::nullopt;
    return version;
}

bool is_newer_version(std::string_view candidate, std::string_view current)
{
    const auto later = parse_app_version(candidate);
    const auto now = parse_app_version(current);
    return later && now && *later > *now;
}
