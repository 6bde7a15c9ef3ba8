#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The list that the portable archive carries at the top of its folder: the program's version and
// every file of the folder with its size and SHA-256. It is how a folder knows itself as the
// program's own: an update replaces, and its tidying removes, only what such a list names.
//
//   preklady-vortana-manifest 1
//   version 1.0.5
//   <size> <sha256> <path relative to the folder, '/'-separated>
namespace platform::portable {

inline constexpr std::string_view kManifestName = "preklady-vortana.manifest";

struct ManifestFile {
    std::string path;
    std::uint64_t size = 0;
    std::string sha256;
};

struct Manifest {
    std::string version;
    std::vector<ManifestFile> files;
};

// The text of `manifest`, as the archive script writes it.
std::string manifest_text(const Manifest &manifest);
// Reads a manifest's text; nothing when it is not one (a path that leaves the folder, an absolute
// one, a line of another form, a name given twice).
std::optional<Manifest> parse_manifest(std::string_view text);
// The manifest at the top of `folder`, read without following a link; nothing when there is none.
std::optional<Manifest> read_manifest(const std::filesystem::path &folder);

// What `folder` holds that `manifest` does not name (files, links, folders of no named file),
// relative to the folder; empty when the folder is the program's own. Named files that are
// missing do not count: the player may have removed one.
std::vector<std::filesystem::path> foreign_entries(const std::filesystem::path &folder, const Manifest &manifest);
// Whether `folder` holds exactly the manifest's files, each of its size and digest, and nothing
// else. `why` says what differs.
bool holds_exactly(const std::filesystem::path &folder, const Manifest &manifest, std::string &why);
// Removes the files that `folder`'s own manifest names, then the manifest, then the folders that
// held them once empty, and `folder` itself when nothing is left. Anything else stays. Answers
// whether `folder` is gone.
bool remove_named(const std::filesystem::path &folder);

} // namespace platform::portable
