#pragma once

#include <string_view>

// Catalogue links are the file host's share form, with the file id as the last query key.
inline constexpr std::string_view kCatalogueLinkPrefix = "https://drive.google.com/uc?export=download&id=";
