/*
 * Checks on Windows that a local socket's address is the given name unchanged, and that the
 * same-user check accepts a pipe served by this process but rejects a handle to an ordinary file.
 */
#include "platform/local_socket.h"

#include <gtest/gtest.h>

#include <windows.h>

TEST(LocalSocket, TheAddressIsThePipesName)
{
    EXPECT_EQ(platform::local_socket_address("preklady-vortana-okno"), "preklady-vortana-okno");
}

TEST(PeerUser, APipeServedByThisProcessIsTheSameUserAndAFileIsNot)
{
    const wchar_t name[] = L"\\\\.\\pipe\\preklady-vortana-peer-test";
    const HANDLE server
        = CreateNamedPipeW(name, PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 512, 512, 0, nullptr);
    ASSERT_NE(server, INVALID_HANDLE_VALUE) << GetLastError();
    const HANDLE client
        = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(client, INVALID_HANDLE_VALUE) << GetLastError();
    // This process holds both ends, so the peer of the client end is certainly the same user.
    EXPECT_TRUE(platform::peer_is_same_user(reinterpret_cast<std::intptr_t>(client)));
    CloseHandle(client);
    CloseHandle(server);

    wchar_t folder[MAX_PATH];
    wchar_t file_name[MAX_PATH];
    ASSERT_NE(GetTempPathW(MAX_PATH, folder), 0u);
    // With 0 as its number, GetTempFileNameW creates the file itself, so OPEN_EXISTING below finds
    // it; FILE_FLAG_DELETE_ON_CLOSE removes it at CloseHandle.
    ASSERT_NE(GetTempFileNameW(folder, L"pv", 0, file_name), 0u);
    const HANDLE file
        = CreateFileW(file_name, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(platform::peer_is_same_user(reinterpret_cast<std::intptr_t>(file)));
    CloseHandle(file);
}
