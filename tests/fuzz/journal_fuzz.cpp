// libFuzzer target: the job journal reader on any bytes. Recovery renames and deletes game files
// on a journal's word, so a journal it accepts must come back unchanged from its own text.
#include "install/core/journal.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    if (const auto journal = install_job::parse_journal(text)) {
        if (journal->game.empty())
            std::abort();
        for (const auto &file : journal->files) {
            if (file.target.empty())
                std::abort();
        }
        const std::string written = install_job::serialize_journal(*journal);
        const auto again = install_job::parse_journal(written);
        if (!again || install_job::serialize_journal(*again) != written)
            std::abort();
    }
    return 0;
}
