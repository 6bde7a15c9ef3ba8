#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace file_host {

// The compiled-in direct-download service: scheme, host and (optional) port, no path.
std::string_view default_host();

// The file id in a catalogue link: the text after the first "id=" up to the next "id=", or to
// the end. Not cut at "&", so "id" must be the link's last query key. Nothing when the link
// holds no "id=" (an empty id counts as none: there is nothing to ask the host for).
std::optional<std::string> file_id_from_link(std::string_view link);

// The direct-download address of a file id: {host}/download?id={id}&export=download&confirm=t,
// the id percent-encoded (RFC 3986 unreserved characters kept). `host` is scheme://host[:port].
std::string direct_download_address(std::string_view file_id, std::string_view host = default_host());

} // namespace file_host
