/*
 * Matches the files lying in one folder to the files of a catalogue entry and words, in Czech, why
 * one cannot be installed. The folder is listed once; each catalogue file is then sought in that
 * list by name and, failing that, by size and SHA-256. Whatever is picked goes through the same
 * check, which decides by the digest when the catalogue gives one and otherwise turns away web
 * pages and tiny files. A failure is recorded in that file's own result, so the rest are still
 * looked at.
 */
#include "install/core/local_files.h"

#include "install/core/job.h"
#include "platform/file_ops.h"
#include "platform/file_stamp.h"
#include "platform/paths.h"
#include "platform/sha256.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <system_error>

namespace fs = std::filesystem;

namespace install_job {

namespace {

std::string lower(std::string text)
{
    // std::tolower is undefined for negative values, which the non-ASCII bytes of UTF-8 are
    // wherever char is signed.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

std::string last_part(const std::string &path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool is_regular(const fs::path &path)
{
    std::error_code error;
    return platform::entry_kind(path, error) == platform::EntryKind::regular && !error;
}

// The folder's regular files, by name.
std::vector<fs::path> listing(const fs::path &folder)
{
    std::vector<fs::path> files;
    std::error_code error;
    // An error ends the walk without being reported: a folder that cannot be opened gives an empty
    // list, so its files come out as missing.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (is_regular(it->path()))
            files.push_back(it->path());
    }
    // Directory order is unspecified; sorting makes the pick repeatable when several files match.
    std::sort(files.begin(), files.end());
    return files;
}

std::optional<fs::path> find_by_name(const std::vector<fs::path> &files, const std::vector<std::string> &names)
{
    // Exact matches of all names come before any match in other letter case: for names "a.pak" and
    // "b", a folder with "A.pak" and "b" gives "b".
    for (const std::string &name : names) {
        for (const fs::path &path : files) {
            if (platform::path_to_utf8(path.filename()) == name)
                return path;
        }
    }
    for (const std::string &name : names) {
        for (const fs::path &path : files) {
            if (lower(platform::path_to_utf8(path.filename())) == lower(name))
                return path;
        }
    }
    return std::nullopt;
}

} // namespace

bool starts_like_html(std::string_view start)
{
    const auto first = start.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return false;
    // 14 is the length of "<!doctype html", the longer of the two openings.
    const std::string head = lower(std::string(start.substr(first, 14)));
    return head.starts_with("<!doctype html") || head.starts_with("<html");
}

std::optional<std::string> local_file_problem(const GameFile &file, const fs::path &path)
{
    const std::string shown = platform::path_to_utf8(path.filename());
    const auto stamp = is_regular(path) ? platform::file_stamp(path) : std::nullopt;
    if (!stamp)
        return "Soubor " + file.file + " (" + shown + ") nelze přečíst.";
    if (file.sha256) {
        // A differing size settles the matter without hashing; an unreadable file also leaves no
        // digest and gets the same message.
        const auto digest = (!file.size || stamp->size == *file.size) ? platform::sha256_of_file(path) : std::nullopt;
        if (!digest || *digest != *file.sha256)
            return "Soubor " + shown + " neodpovídá souboru " + file.file + " z katalogu (jiná velikost nebo obsah).";
        return std::nullopt;
    }
    std::string start(1024, '\0');
    std::ifstream in(path, std::ios::binary);
    in.read(start.data(), std::streamsize(start.size()));
    // Cut to what was read, as a file under 1024 bytes would otherwise keep its zero padding.
    start.resize(std::size_t(std::max<std::streamsize>(0, in.gcount())));
    if (starts_like_html(start))
        return "Soubor " + shown + " je webová stránka, ne soubor " + file.file
            + ". Stáhni ho znovu přes „Stáhnout i tak“.";
    if (stamp->size < kSmallestTranslationFile)
        return "Soubor " + shown + " je příliš malý (" + std::to_string(stamp->size) + "\u00A0B).";
    return std::nullopt;
}

std::vector<LocalFile> find_local_files(const GameEntry &game, const fs::path &folder)
{
    const std::vector<fs::path> files = listing(folder);
    std::vector<LocalFile> found;
    for (const GameFile &file : get_game_files(game)) {
        LocalFile local { file.file, std::nullopt, {} };
        local.path = find_by_name(files, { last_part(file.file), cache_name(file, false) });
        // Drive names a download as its maker uploaded it: the bytes say which file it is.
        if (!local.path && file.sha256 && file.size) {
            for (const fs::path &path : files) {
                const auto stamp = platform::file_stamp(path);
                // file.sha256 is set here, so a failed hash, being nothing, cannot compare equal.
                if (stamp && stamp->size == *file.size && platform::sha256_of_file(path) == file.sha256) {
                    local.path = path;
                    break;
                }
            }
        }
        if (!local.path)
            local.problem = "Soubor " + file.file + " ve složce chybí (hledám ho jako " + last_part(file.file) + ").";
        else if (auto problem = local_file_problem(file, *local.path))
            local.problem = std::move(*problem);
        found.push_back(std::move(local));
    }
    return found;
}

} // namespace install_job
