// Valve's key-value text as any file may hold it: the reader never crashes, never nests past its
// limit, keeps no two keys that differ only in letter case, and what it reads, whole or up to a
// break, written back in Steam's own quoted form, reads back whole and the same. The registry.vdf reader runs on the
// same bytes.

#include "steam/steam_registry.h"
#include "steam/vdf.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

std::string quoted(const std::string &text)
{
    std::string out = "\"";
    for (const char c : text) {
        if (c == '\\' || c == '"')
            out += '\\';
        out += c;
    }
    return out + '"';
}

std::string written(const std::vector<steam::vdf::Pair> &pairs, std::size_t depth)
{
    if (depth > steam::vdf::kMaxDepth)
        std::abort();
    std::string out;
    std::set<std::string> keys;
    for (const auto &pair : pairs) {
        std::string key = pair.key;
        for (char &c : key)
            c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        if (!keys.insert(key).second)
            std::abort();
        out += quoted(pair.key);
        out += pair.is_section ? "\n{\n" + written(pair.section, depth + 1) + "}\n"
                               : "\t\t" + quoted(pair.value) + "\n";
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    static constexpr std::string_view linux_names[] = { "LINUX", "POSIX", "WIN32" };
    static constexpr std::string_view windows_names[] = { "WIN32", "WINDOWS" };
    for (const auto names :
        { std::span<const std::string_view>(linux_names), std::span<const std::string_view>(windows_names) }) {
        // A text that breaks the format keeps what was read before the break, and that holds
        // to the same rules as a whole text.
        const auto document = steam::vdf::read(text, names);
        if (steam::vdf::parse(text, names).has_value() != document.whole)
            std::abort();
        // A value written back with \n or \t in it would read back as those, so only a quote and
        // a backslash are escaped; the rest stays as bytes.
        const std::string again = written(document.pairs, 0);
        const auto reread = steam::vdf::parse(again, names);
        if (!reread || written(*reread, 0) != again)
            std::abort();
    }
    (void)read_registry_vdf(text);
    return 0;
}
