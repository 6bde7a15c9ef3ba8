/*
 * Turns a catalogue link into a direct-download address: file_id_from_link takes the id out, then
 * direct_download_address encodes it and joins it to the given host or the compiled-in one.
 */
#include "install/core/file_host.h"

#include "catalogue/app_settings.h"

namespace file_host {

std::string_view default_host()
{
    return app_settings::FILE_HOST;
}

std::optional<std::string> file_id_from_link(std::string_view link)
{
    constexpr std::string_view key = "id=";
    const auto first = link.find(key);
    if (first == std::string_view::npos)
        return std::nullopt;
    const auto begin = first + key.size();
    const auto next = link.find(key, begin);
    return std::string(link.substr(begin, next == std::string_view::npos ? std::string_view::npos : next - begin));
}

std::string direct_download_address(std::string_view file_id, std::string_view host)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(file_id.size());
    for (const char c : file_id) {
        // Where char is signed, byte 0xC3 would be negative and its shifted value would index
        // outside hex; unsigned, it gives 12 and 3, hence %C3.
        const auto byte = static_cast<unsigned char>(c);
        const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z')
            || (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' || byte == '~';
        if (unreserved) {
            encoded += c;
        } else {
            encoded += '%';
            encoded += hex[byte >> 4];
            encoded += hex[byte & 0x0F];
        }
    }
    std::string address(host);
    // Otherwise a host ending in a slash would give a double slash before "download".
    while (!address.empty() && address.back() == '/')
        address.pop_back();
    address += "/download?id=";
    address += encoded;
    address += "&export=download&confirm=t";
    return address;
}

} // namespace file_host
