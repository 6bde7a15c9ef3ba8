#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// An environment variable as UTF-8 text, or nothing when it is unset.
std::optional<std::string> env(std::string_view name);

// UTF-8 text <-> filesystem paths, so that Czech letters survive on Windows too.
std::filesystem::path path_from_utf8(std::string_view text);
std::string path_to_utf8(const std::filesystem::path &path);

// Whether two folder paths name the same folder as the system compares names: separators and
// "." / ".." steps aside, and on Windows without regard to case (Steam's own files write its
// folders in lower case where the registry has them capitalised). Lexical only: nothing is read.
bool same_folder(const std::filesystem::path &a, const std::filesystem::path &b);

// Whether `path` names `folder` itself or something below it, compared as same_folder compares.
// Lexical only: "folder/../elsewhere" does not lie inside.
bool lies_inside(const std::filesystem::path &path, const std::filesystem::path &folder);

// The path as the system resolves it: made absolute, every link of the part that exists
// followed, and "." / ".." steps applied to the rest, so that a folder reached through a link,
// "//" or "/./" comes out as one spelling. Never throws: where the system cannot tell (no access
// on the way), the absolute, lexically normal path.
std::filesystem::path resolved(const std::filesystem::path &path);

// Whether two paths name one file or folder as the system sees it: their resolved paths compared
// as same_folder compares, or, where both exist, the same device and file (inode, or volume and
// file index on Windows), so that hard links count as one too.
bool same_file(const std::filesystem::path &a, const std::filesystem::path &b);

// lies_inside for the resolved paths: "library/../elsewhere" and a link out of the folder do not
// lie inside, a folder reached through a link does.
bool resolved_inside(const std::filesystem::path &path, const std::filesystem::path &folder);

// The folder that holds the markers of installed translations: %APPDATA%\PrEkladyVortana. On
// Linux, where APPDATA is unset, $XDG_DATA_HOME (default ~/.local/share; a relative value is
// ignored, as the XDG rules say)/PrEkladyVortana.
// Nothing when neither can be worked out. The folder is not created here.
std::optional<std::filesystem::path> state_folder();

// The download cache: %TEMP%\preklady_vortana on Windows; elsewhere
// $XDG_CACHE_HOME/preklady_vortana (absolute values only), default ~/.cache/preklady_vortana.
// Nothing when it cannot be worked out. The folder is not created here.
std::optional<std::filesystem::path> cache_folder();

} // namespace platform
