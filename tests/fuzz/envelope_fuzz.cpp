// libFuzzer target: the envelope reader and its base64 on any bytes. Nothing but the maker's key
// may make an envelope acceptable, and base64 must come back as it went in.
#include "catalogue/envelope.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const std::vector<catalogue_trust::TrustedKey> keys = catalogue_trust::trusted_keys();
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    const auto read = catalogue_trust::read_envelope(text, keys);
    // Fuzzed bytes cannot carry a signature by the maker's private key.
    if (read.catalogue)
        std::abort();
    if (const auto decoded = catalogue_trust::base64_decode(text)) {
        if (catalogue_trust::base64_encode(*decoded) != text)
            std::abort();
    }
    const std::string encoded = catalogue_trust::base64_encode(text);
    if (catalogue_trust::base64_decode(encoded) != std::string(text))
        std::abort();
    return 0;
}
