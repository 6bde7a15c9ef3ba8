#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The local socket through which a start of the application finds the window of this user that
// already runs: where it lives, and who is at its other end.
namespace platform {

// The address to listen on and connect to for the socket called `name`: on Linux a path in a
// folder of the user's own ($XDG_RUNTIME_DIR/preklady-vortana, else /tmp/preklady-vortana.{uid}),
// made for the user alone when missing; never a name in the shared temporary folder, where
// another user could listen first. On Windows the name itself, a named pipe's. Nothing when no
// such folder can be had (one of that name owned by someone else, or a link).
std::optional<std::string> local_socket_address(std::string_view name);

// Whether the process at the other end of a connected local socket runs as this process's user:
// `handle` is the socket's descriptor (SO_PEERCRED), or on Windows the client end of a named pipe,
// whose server process's user is compared. False when it cannot be told.
bool peer_is_same_user(std::intptr_t handle);

} // namespace platform
