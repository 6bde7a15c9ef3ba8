/*
 * Checks who serves a named pipe by going from the pipe handle to the server's process id, its
 * process, its token and the user SID there, then comparing that SID's bytes with this process's
 * own. A failure at any of these steps gives false.
 */
#include "platform/local_socket.h"

#include <memory>
#include <vector>
#include <windows.h>

namespace platform {

namespace {

struct HandleCloser {
    void operator()(HANDLE handle) const
    {
        if (handle != nullptr && handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
    }
};
using Handle = std::unique_ptr<void, HandleCloser>;

// The user SID of a process's token, as bytes; empty when it cannot be read.
std::vector<unsigned char> token_user(HANDLE process)
{
    HANDLE raw = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &raw))
        return {};
    const Handle token(raw);
    DWORD size = 0;
    // Called without a buffer, this fails but reports in size how many bytes the next call needs.
    GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size);
    if (size == 0 || !GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size))
        return {};
    const PSID sid = reinterpret_cast<const TOKEN_USER *>(buffer.data())->User.Sid;
    if (!IsValidSid(sid))
        return {};
    const auto *bytes = static_cast<const unsigned char *>(sid);
    // The SID lies inside buffer, so its bytes are copied out before buffer is freed.
    return { bytes, bytes + GetLengthSid(sid) };
}

} // namespace

std::optional<std::string> local_socket_address(std::string_view name)
{
    // A named pipe: the name is the whole address.
    return std::string(name);
}

bool peer_is_same_user(std::intptr_t handle)
{
    ULONG server = 0;
    if (!GetNamedPipeServerProcessId(reinterpret_cast<HANDLE>(handle), &server))
        return false;
    const Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, server));
    if (!process)
        return false;
    const auto theirs = token_user(process.get());
    // Two unreadable tokens would both give empty vectors and compare equal, hence the emptiness
    // test.
    return !theirs.empty() && theirs == token_user(GetCurrentProcess());
}

} // namespace platform
