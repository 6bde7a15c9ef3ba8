#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string_view>

// A version text of the program's own form: three numbers and at most one lower-case letter
// ("1.0.4", "1.0.4a"). Numbers compare by value, then the letter, none before "a":
// 1.0.4 < 1.0.4a < 1.0.4b < 1.0.5 < 1.0.10.
struct AppVersion {
    std::array<std::uint32_t, 3> numbers {};
    char letter = 0;

    auto operator<=>(const AppVersion &) const = default;
};

// The version the text names, or nothing when it is not of that form (no spaces, no upper
// case, no sign, at most nine digits a number).
std::optional<AppVersion> parse_app_version(std::string_view text);

// Whether `candidate` names a later version than `current`; a text of another form is never later.
bool is_newer_version(std::string_view candidate, std::string_view current);
