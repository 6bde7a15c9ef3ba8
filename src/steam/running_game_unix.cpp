#include "platform/paths.h"
#include "steam/running_game.h"

#include <charconv>
#include <fstream>
#include <iterator>
#include <map>
#include <vector>

namespace {

constexpr std::size_t kMaxRecordSize = 16 * 1024 * 1024;

std::optional<std::string> read_small_file(const std::string &path)
{
    std::ifstream in(platform::path_from_utf8(path), std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string text;
    char buffer[65536];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        text.append(buffer, static_cast<std::size_t>(in.gcount()));
        if (text.size() > kMaxRecordSize)
            return std::nullopt;
    }
    return text;
}

std::optional<std::uint64_t> number(std::string_view text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.remove_suffix(1);
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

std::string lower(std::string text)
{
    for (char &c : text) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// Every value of a key-value text by its path of keys ("registry/hkcu/..." in lower case, as
// Steam ignores case); the first of duplicate keys wins.
std::map<std::string, std::string> values_by_path(std::string_view text)
{
    std::map<std::string, std::string> values;
    std::vector<std::string> path;
    std::optional<std::string> key;
    std::size_t i = 0;
    const auto token = [&]() -> std::optional<std::string> {
        std::string out;
        for (++i; i < text.size() && text[i] != '"'; ++i) {
            if (text[i] == '\\' && i + 1 < text.size())
                ++i;
            out += text[i];
        }
        ++i;
        return out;
    };
    while (i < text.size() && path.size() < 64) {
        const char c = text[i];
        if (c == '"') {
            std::string word = *token();
            if (!key) {
                key = lower(std::move(word));
                continue;
            }
            std::string joined;
            for (const auto &part : path)
                joined += part + '/';
            values.emplace(joined + *key, std::move(word));
            key.reset();
        } else if (c == '{') {
            path.push_back(key.value_or(std::string()));
            key.reset();
            ++i;
        } else if (c == '}') {
            if (!path.empty())
                path.pop_back();
            key.reset();
            ++i;
        } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
            while (i < text.size() && text[i] != '\n')
                ++i;
        } else {
            ++i;
        }
    }
    return values;
}

} // namespace

SteamSession read_steam_session(const std::string &steam_id)
{
    SteamSession session;
    const auto home = platform::env("HOME");
    if (!home || home->empty())
        return session;
    const std::string steam_folder = *home + "/.steam";
    if (const auto pid_text = read_small_file(steam_folder + "/steam.pid"))
        session.steam_pid = number(*pid_text);
    const auto registry = read_small_file(steam_folder + "/registry.vdf");
    if (!registry)
        return session;
    const auto values = values_by_path(*registry);
    constexpr std::string_view kSteamKey = "registry/hkcu/software/valve/steam/";
    const std::string base(kSteamKey);
    if (const auto it = values.find(base + "runningappid"); it != values.end())
        session.running_app_id = number(it->second);
    if (const auto it = values.find(base + "apps/" + steam_id + "/running"); it != values.end())
        session.app_running = number(it->second) == 1u;
    return session;
}
