#pragma once

#include <string>
#include <string_view>

// Catalogue links are the file host's share form, with the file id as the last query key.
inline constexpr std::string_view kCatalogueLinkPrefix = "https://drive.google.com/uc?export=download&id=";

// The link of one translation file, or an empty text for a file the table does not know.
std::string catalogue_link(std::string_view entry_id, std::string_view file);
