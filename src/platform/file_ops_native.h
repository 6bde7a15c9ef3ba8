#pragma once

#include "platform/file_ops.h"

#include <filesystem>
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

} // namespace platform::native
