// libFuzzer target: the install record reader on any bytes. A record it accepts must come back
// unchanged from its own text.
#include "steam/install_record.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    if (const auto record = parse_install_record(text)) {
        const std::string written = serialize_install_record(*record);
        const auto again = parse_install_record(written);
        if (!again || serialize_install_record(*again) != written)
            std::abort();
    }
    return 0;
}
