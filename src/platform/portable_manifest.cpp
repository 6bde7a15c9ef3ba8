/*
 * Writes, parses and checks the list of a folder's files, and removes what that list names. Text
 * read from disk goes through one strict parser that refuses the whole list at the first bad line,
 * so the checks and the removal that follow work from a list read in full. Paths are kept as
 * '/'-separated text and joined to the folder only when the disk is touched. Entries are judged by
 * symlink_status, so a link is never taken for the file or folder it leads to. No state is kept
 * between calls: each gets the folder, and the comparing ones the manifest too.
 */
#include "platform/portable_manifest.h"

#include "platform/paths.h"
#include "platform/sha256.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

namespace platform::portable {

namespace {

constexpr std::string_view kHeader = "preklady-vortana-manifest 1";
// The trailing space belongs to the prefix: a line equal to it names no version and is refused.
constexpr std::string_view kVersion = "version ";
// The list of an archive of some hundred files; a longer one is not ours.
constexpr std::size_t kLongest = 1 << 20;

// Lower case only, because holds_exactly compares digests as plain text.
bool is_hex_digest(std::string_view text)
{
    return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    });
}

// Relative, '/'-separated, every part a plain name.
bool is_inner_path(std::string_view path)
{
    if (path.empty() || path.front() == '/' || path.back() == '/')
        return false;
    std::size_t start = 0;
    // For "a/b" (size 3) the parts are [0,1) and [2,3); start then becomes 4 and the loop ends.
    // The min turns a missing slash into the end of the text.
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string_view part = path.substr(start, end - start);
        if (part.empty() || part == "." || part == ".." || part.find('\0') != std::string_view::npos)
            return false;
        start = end + 1;
    }
    return true;
}

fs::path inner(const fs::path &folder, const std::string &path)
{
    return folder / platform::path_from_utf8(path);
}

// Each named file's folders, relative to the folder, as generic text.
std::set<std::string> named_folders(const Manifest &manifest)
{
    // "a/b/c.txt" gives "a" and "a/b". The set keeps a folder shared by several files once.
    std::set<std::string> folders;
    for (const ManifestFile &file : manifest.files) {
        for (std::size_t slash = file.path.find('/'); slash != std::string::npos;
             slash = file.path.find('/', slash + 1))
            folders.insert(file.path.substr(0, slash));
    }
    return folders;
}

// A relative path as the list writes it, whatever the system's separator.
std::string generic_text(const fs::path &relative)
{
    std::string text = platform::path_to_utf8(relative);
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

} // namespace

std::string manifest_text(const Manifest &manifest)
{
    std::string text(kHeader);
    text.append("\n").append(kVersion).append(manifest.version).append("\n");
    for (const ManifestFile &file : manifest.files)
        text.append(std::to_string(file.size))
            .append(" ")
            .append(file.sha256)
            .append(" ")
            .append(file.path)
            .append("\n");
    return text;
}

std::optional<Manifest> parse_manifest(std::string_view text)
{
    if (text.size() > kLongest)
        return std::nullopt;
    Manifest manifest;
    // Views into the caller's text, not copies: remove_prefix moves only the local view, so they
    // stay valid until the return.
    std::set<std::string_view> seen;
    std::size_t line_number = 0;
    while (!text.empty()) {
        // The last line needs its newline too, so a list that stops in the middle of a path is not
        // taken for a shorter path.
        const std::size_t end = text.find('\n');
        if (end == std::string_view::npos)
            return std::nullopt; // cut short
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end + 1);
        ++line_number;
        if (line_number == 1) {
            if (line != kHeader)
                return std::nullopt;
            continue;
        }
        if (line_number == 2) {
            if (!line.starts_with(kVersion) || line.size() == kVersion.size())
                return std::nullopt;
            manifest.version = std::string(line.substr(kVersion.size()));
            continue;
        }
        const std::size_t first = line.find(' ');
        // After the size come a space, 64 digits and a space. With size "12", first is 2, the
        // digest starts at 3, the second space stands at 67 and the path starts at 68. The length
        // is tested before the index is used; an empty path passes here and is_inner_path refuses
        // it.
        if (first == std::string_view::npos || first + 66 > line.size() || line[first + 65] != ' ')
            return std::nullopt;
        ManifestFile file;
        const auto [rest, error] = std::from_chars(line.data(), line.data() + first, file.size);
        // All characters before the space must be digits that fit 64 bits; an empty size, a sign
        // or an overflow ends the parse.
        if (error != std::errc() || rest != line.data() + first)
            return std::nullopt;
        const std::string_view digest = line.substr(first + 1, 64);
        const std::string_view path = line.substr(first + 66);
        // The list may not name itself. The insert comes last and also detects a path given twice.
        if (!is_hex_digest(digest) || !is_inner_path(path) || path == kManifestName || !seen.insert(path).second)
            return std::nullopt;
        file.sha256 = std::string(digest);
        file.path = std::string(path);
        manifest.files.push_back(std::move(file));
    }
    // Empty text or a header alone is no manifest; a header and a version without files is one.
    if (line_number < 2)
        return std::nullopt;
    return manifest;
}

std::optional<Manifest> read_manifest(const fs::path &folder)
{
    const fs::path path = folder / kManifestName;
    std::error_code error;
    // A failing file_size returns the largest value, so it is refused as too long.
    if (!fs::is_regular_file(fs::symlink_status(path, error)) || fs::file_size(path, error) > kLongest || error)
        return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return parse_manifest(text.str());
}

std::vector<fs::path> foreign_entries(const fs::path &folder, const Manifest &manifest)
{
    std::set<std::string> files;
    for (const ManifestFile &file : manifest.files)
        files.insert(file.path);
    const std::set<std::string> folders = named_folders(manifest);

    std::vector<fs::path> foreign;
    std::error_code error;
    fs::recursive_directory_iterator it(folder, error), end;
    // A folder that cannot be opened is reported as foreign itself, since an empty answer would
    // mean that it is the program's own.
    if (error)
        return { fs::path(".") };
    for (; it != end; it.increment(error)) {
        if (error)
            return { fs::path(".") };
        const fs::path relative = it->path().lexically_relative(folder);
        const std::string name = generic_text(relative);
        const fs::file_status status = it->symlink_status(error);
        // A link is neither a regular file nor a directory here, so it counts as foreign even
        // under a listed name.
        const bool ours = fs::is_regular_file(status) ? (files.contains(name) || name == kManifestName)
                                                      : fs::is_directory(status) && folders.contains(name);
        if (!ours) {
            foreign.push_back(relative);
            // Not looked into: it is the player's as a whole.
            if (fs::is_directory(status))
                it.disable_recursion_pending();
        }
    }
    return foreign;
}

bool holds_exactly(const fs::path &folder, const Manifest &manifest, std::string &why)
{
    // Extra entries are looked for first, since the loop below sees only listed names. `why` is
    // left untouched when all matches.
    const std::vector<fs::path> foreign = foreign_entries(folder, manifest);
    if (!foreign.empty()) {
        why = "obsahuje navíc " + platform::path_to_utf8(foreign.front());
        return false;
    }
    for (const ManifestFile &file : manifest.files) {
        const fs::path path = inner(folder, file.path);
        std::error_code error;
        if (!fs::is_regular_file(fs::symlink_status(path, error))) {
            why = "chybí " + file.path;
            return false;
        }
        // The size is compared first, so a file of another length is not hashed.
        if (fs::file_size(path, error) != file.size || platform::sha256_of_file(path) != file.sha256) {
            why = file.path + " neodpovídá seznamu souborů";
            return false;
        }
    }
    return true;
}

bool remove_named(const fs::path &folder)
{
    // Without a readable list nothing is touched.
    const std::optional<Manifest> manifest = read_manifest(folder);
    if (!manifest)
        return false;
    std::error_code error;
    for (const ManifestFile &file : manifest->files) {
        const fs::path path = inner(folder, file.path);
        // A name of the list that the player has made into a folder of their own stays.
        if (!fs::is_directory(fs::symlink_status(path, error)))
            fs::remove(path, error);
    }
    // The deepest folders first, so that each is empty when its turn comes; fs::remove takes
    // only an empty one.
    const std::set<std::string> folders = named_folders(*manifest);
    std::vector<std::string> deepest_first(folders.rbegin(), folders.rend());
    // Ordered by the number of slashes: "a", "a/b", "c" are tried as "a/b", "c", "a".
    std::stable_sort(deepest_first.begin(), deepest_first.end(), [](const std::string &a, const std::string &b) {
        return std::count(a.begin(), a.end(), '/') > std::count(b.begin(), b.end(), '/');
    });
    for (const std::string &name : deepest_first) {
        const fs::path path = inner(folder, name);
        if (fs::is_directory(fs::symlink_status(path, error)))
            fs::remove(path, error);
    }
    // The list goes last: a removal cut short is finished by the next one.
    fs::remove(folder / kManifestName, error);
    fs::remove(folder, error);
    // Errors of the single removals are passed over; only this last look at the folder decides the
    // answer.
    return !fs::exists(fs::symlink_status(folder, error));
}

} // namespace platform::portable
