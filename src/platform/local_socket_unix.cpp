#include "platform/file_ops.h"
#include "platform/local_socket.h"
#include "platform/paths.h"

#include <filesystem>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {

std::optional<std::string> local_socket_address(std::string_view name)
{
    namespace fs = std::filesystem;
    // $XDG_RUNTIME_DIR is the session's own folder (0700, the user's); the fallback's name is
    // known to everyone, so make_private_folder refuses it unless it is a real folder of ours.
    fs::path folder;
    if (const auto runtime = env("XDG_RUNTIME_DIR"); runtime && !runtime->empty() && runtime->front() == '/')
        folder = path_from_utf8(*runtime) / "preklady-vortana";
    else
        folder = fs::path("/tmp") / ("preklady-vortana." + std::to_string(::geteuid()));
    std::error_code error;
    if (!make_private_folder(folder, error))
        return std::nullopt;
    return path_to_utf8(folder / path_from_utf8(name));
}

bool peer_is_same_user(std::intptr_t handle)
{
    struct ucred peer {
    };
    socklen_t size = sizeof peer;
    if (::getsockopt(static_cast<int>(handle), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || size != sizeof peer)
        return false;
    return peer.uid == ::geteuid();
}

} // namespace platform
