#pragma once

#include "catalogue/catalogue.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A translation installed from files the player fetched by hand (a browser that Drive let
// through): each file found in one folder and checked as a download is checked.
namespace install_job {

struct LocalFile {
    // The catalogue's path of the file.
    std::string file;
    // Where it was found; nothing when it was not.
    std::optional<std::filesystem::path> path;
    // Why it cannot be installed (Czech, naming the file); empty when it can.
    std::string problem;
};

// Every file of the entry, in its order, looked for in `folder` (not beneath it): by the last
// part of its catalogue path (also in other letter case), by the name the download cache gives
// it, and, for a file whose digest the catalogue gives, by its bytes whatever its name.
std::vector<LocalFile> find_local_files(const GameEntry &game, const std::filesystem::path &folder);

// Why a file fetched by hand cannot stand for `file`, or nothing: the catalogue's size and
// digest where it gives them, else at least 512 bytes and no web page.
std::optional<std::string> local_file_problem(const GameFile &file, const std::filesystem::path &path);

// Whether a body is a web page whatever its name says: its first non-blank bytes are
// "<!DOCTYPE html" or "<html", in any case.
bool starts_like_html(std::string_view start);

inline constexpr std::uint64_t kSmallestTranslationFile = 512;

} // namespace install_job
