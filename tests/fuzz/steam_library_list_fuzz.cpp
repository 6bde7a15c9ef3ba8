// Steam's library list as a user's disk may hold it: the record scanner must take any bytes,
// and agree with the regular expression it replaces wherever that can be run.

#include "steam/discovery.h"
#include "steam/vdf_scan.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <regex>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    const std::vector<std::string> paths = listed_library_paths(text);
    if (!paths.empty() && !steam::is_valid_utf8(text))
        std::abort();

    // std::regex recurses once per character: compare on short texts only.
    if (size <= 256) {
        static const std::regex pattern(R"re("path"\s+"([^"]+)")re");
        std::vector<std::string> expected;
        const std::string whole(text);
        for (auto it = std::sregex_iterator(whole.begin(), whole.end(), pattern); it != std::sregex_iterator(); ++it)
            expected.push_back((*it)[1].str());
        const auto found = steam::quoted_values(text, "path");
        if (found.size() != expected.size())
            std::abort();
        for (std::size_t i = 0; i < found.size(); ++i) {
            if (found[i] != expected[i])
                std::abort();
        }
    }
    return 0;
}
