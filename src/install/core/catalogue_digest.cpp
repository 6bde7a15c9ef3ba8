/*
 * Checks a finished download against the catalogue's size, then its digest, and deletes the file
 * when either differs.
 */
#include "install/core/catalogue_digest.h"

#include <system_error>

namespace fs = std::filesystem;

namespace install_job {

std::optional<std::string> catalogue_mismatch(const GameFile &file, const fs::path &downloaded, std::string_view sha256)
{
    std::error_code error;
    const bool size_differs = file.size && fs::file_size(downloaded, error) != *file.size;
    // A size that cannot be read counts as a mismatch too.
    if (!error && !size_differs && (!file.sha256 || *file.sha256 == sha256))
        return std::nullopt;
    fs::remove(downloaded, error);
    return "Soubor " + file.file + " neodpovídá katalogu – instalace zastavena.";
}

} // namespace install_job
