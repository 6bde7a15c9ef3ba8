// The version document as any server may send it: parsed and read exactly as the update check
// does, with the answer's promises checked.

#include "online/documents.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString app_version = QStringLiteral("1.0.4a");
    const online::ParsedJson parsed
        = online::parse_json(QByteArray(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size)));
    if (!parsed.value) {
        if (parsed.error.isEmpty())
            std::abort();
        return 0;
    }
    const online::VersionDocument document = online::read_version_document(*parsed.value, app_version);
    if (document.error.isEmpty() == !parsed.value->isObject())
        std::abort();
    if (document.error.isEmpty() && document.same && document.latest != app_version)
        std::abort();
    return 0;
}
