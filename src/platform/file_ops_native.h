#pragma once

#include "platform/file_ops.h"

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

// What each system's file_ops implementation adds to the portable part of describe_error.
namespace platform::native {

// Causes that only this system's own error codes name, or nothing.
std::optional<std::string> describe_error(const std::error_code &error);
// The words for a cause nobody recognised.
std::string unknown_error(const std::error_code &error);
// Whether every part of `relative` is a plain name: no root, drive, "." or "..".
bool is_plain_relative(const std::filesystem::path &relative);
// Why something of this kind cannot stand where a plain file is renamed, removed or read: a
// link, a folder, anything else.
std::error_code refusal(EntryKind kind);
// False only while the install benchmark measures without syncs.
bool syncs_enabled();

// The removal of the file, the link or the empty folder (`wanted`) at `relative` beneath `base`, reached
// without following a link on the way; nothing there counts as done.
bool remove_beneath(
    const std::filesystem::path &base, const std::filesystem::path &relative, EntryKind wanted, std::error_code &error);

// A regular file opened for reading by open_beneath.
class BeneathReader
{
public:
    virtual ~BeneathReader() = default;
    // Up to `size` bytes into `buffer`; `got` is 0 at the end.
    virtual bool read(char *buffer, std::size_t size, std::size_t &got, std::error_code &error) = 0;
};

// The regular file at `relative` beneath `base`, opened without following a link, and its size
// and time as it was opened; nothing (with `error`) for anything else.
std::unique_ptr<BeneathReader> open_beneath(
    const std::filesystem::path &base, const std::filesystem::path &relative, FileStamp &stamp, std::error_code &error);

} // namespace platform::native
