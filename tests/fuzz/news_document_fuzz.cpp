// The changelog as any server may send it: parsed and read exactly as the news page does.

#include "online/documents.h"

#include <QJsonArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const online::ParsedJson parsed
        = online::parse_json(QByteArray(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size)));
    if (!parsed.value)
        return 0;
    const std::vector<online::ChangelogEntry> entries = online::read_changelog(*parsed.value);
    if (entries.size() > static_cast<std::size_t>(parsed.value->toArray().size()))
        std::abort();
    for (const online::ChangelogEntry &entry : entries) {
        if (entry.kind.color.isEmpty() || entry.kind.symbol.isEmpty())
            std::abort();
    }
    return 0;
}
