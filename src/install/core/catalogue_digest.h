#pragma once

#include "catalogue/catalogue.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace install_job {

// Holds a finished download against the size and SHA-256 the catalogue gives for the file
// (each only when given). On a mismatch the download is removed from the cache, so that no
// later job resumes from its bytes, and the answer is why the job stops; nothing when
// the file is what the maker published.
std::optional<std::string> catalogue_mismatch(
    const GameFile &file, const std::filesystem::path &downloaded, std::string_view sha256);

} // namespace install_job
