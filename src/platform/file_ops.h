#pragma once

#include "platform/file_stamp.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace platform {

// Copies a file over `to` (replacing it), keeping the source's time stamps and attributes.
// The copy is written under a temporary name beside `to`, reaches the disk, and is renamed over
// it only when complete, so `to` is never seen half-written, not even after a power cut. The
// source is opened without following a link and without waiting, and must be a regular file.
// Returns false and sets `error` on failure; never throws.
bool copy_file_keep_times(const std::filesystem::path &from, const std::filesystem::path &to, std::error_code &error);

// As copy_file_keep_times, but the file that `to` held (when there was one) stays on disk as
// `keep`, so that the change can be undone by renaming `keep` back. A file at `keep` is
// replaced.
bool replace_file_keeping(const std::filesystem::path &from, const std::filesystem::path &to,
    const std::filesystem::path &keep, std::error_code &error);

// As replace_file_keeping, but where `from` and `to` lie on one file system, `to` becomes a second
// name of `from`'s file: no byte is read or written again, and what the source's writer already
// sent to the disk need not be written twice. Elsewhere (another drive, a file system without
// second names) it copies. Only for a source that is never written in place once complete (a
// finished download, which a later download replaces by renaming): the two names share one file.
// `to` gets the permissions of the file it replaces (for a new file, those of another file in its
// folder, or the user's default), never the source's: a second name is made only where it can
// have them (the source's permissions are changed to match), else the file is copied.
bool place_file_keeping(const std::filesystem::path &from, const std::filesystem::path &to,
    const std::filesystem::path &keep, std::error_code &error);

// Makes `keep` name the file at `file` (a second name, or the file renamed aside where the file
// system has no second names), replacing what `keep` held. Nothing at `file` is no failure.
bool keep_file_as(const std::filesystem::path &file, const std::filesystem::path &keep, std::error_code &error);

// Writes `text` as the whole of `path`: a new file beside it, synced, renamed over it, the
// folder synced. A link or any other thing at `path` is replaced, never written through. The file
// is its owner's alone, unless `readable_by_all` (then everyone may read it, as the folder lets).
bool write_file_durably(
    const std::filesystem::path &path, std::string_view text, std::error_code &error, bool readable_by_all = false);

// Waits until every byte written to the regular file at `path` has reached the disk.
bool sync_file(const std::filesystem::path &path, std::error_code &error);

// Renames `from` over `to` (a file, never through a link) so that the rename survives a power
// cut.
bool rename_durably(const std::filesystem::path &from, const std::filesystem::path &to, std::error_code &error);

// Removes the file (or link) at `path` and makes that last; nothing there is no failure.
bool remove_durably(const std::filesystem::path &path, std::error_code &error);

// What lies at a path, seen without following a link.
enum class EntryKind { absent, regular, folder, link, other };
EntryKind entry_kind(const std::filesystem::path &path, std::error_code &error);

// What lies at `relative` beneath `base`, reached without leaving `base`: `relative` must be a
// path of plain names (no root, no drive, no "." or ".."), and every folder on the way below
// `base` is opened as a folder by descriptor without following a link (on Windows, refusing a
// reparse point). The last name is looked at without following it. `base` itself may lie behind
// links (a Steam library often does). A path that leaves `base`, or meets a link or a non-folder
// on the way, is an error, too_many_symbolic_link_levels on both systems (a file where a folder
// should be is refused as a link is); a folder missing on the way makes the whole path absent.
EntryKind entry_kind_beneath(
    const std::filesystem::path &base, const std::filesystem::path &relative, std::error_code &error);

// The functions below act on what entry_kind_beneath looks at, reached by the same walk, so that a
// folder on the way swapped for a link since it was looked at never takes them out of `base`. A
// path that is not plain, or meets a link or a non-folder on the way, is an error as there and
// changes nothing; so is a link, a folder or anything but a regular file at a name acted on (for
// remove_empty_folder_beneath, anything but a folder; for remove_link_beneath, anything but a link).

// Renames the regular file at `from_relative` over `to_relative` (nothing, or a regular file),
// both beneath `base`, and makes the rename survive a power cut.
bool rename_beneath(const std::filesystem::path &base, const std::filesystem::path &from_relative,
    const std::filesystem::path &to_relative, std::error_code &error);

// Removes the regular file at `relative` beneath `base` and makes that last; nothing there (nor
// a folder on the way) is no failure.
bool remove_beneath(const std::filesystem::path &base, const std::filesystem::path &relative, std::error_code &error);

// Removes the link at `relative` beneath `base`, never what it leads to; nothing there (nor a
// folder on the way) is no failure.
bool remove_link_beneath(
    const std::filesystem::path &base, const std::filesystem::path &relative, std::error_code &error);

// Removes the folder at `relative` beneath `base` when it is empty, and makes that last; nothing
// there (nor a folder on the way) is no failure. A folder that holds anything stays, and is an
// error.
bool remove_empty_folder_beneath(
    const std::filesystem::path &base, const std::filesystem::path &relative, std::error_code &error);

// Reads the regular file at `relative` beneath `base`: `wanted` sees its size and time as it was
// opened and may decline (false, with `error` clear), else `piece` gets its bytes in order. A file
// whose length differs from its size by the end counts as an error.
bool read_beneath(const std::filesystem::path &base, const std::filesystem::path &relative,
    const std::function<bool(const FileStamp &)> &wanted, const std::function<void(std::string_view)> &piece,
    std::error_code &error);

// The error of a path that holds something other than a regular file (a FIFO, a device).
std::error_code not_a_regular_file();

// The whole of a small regular file, or nothing. Opened without waiting (a FIFO never blocks for
// a writer) and accepted only as a regular file of at most `max_bytes`, read no further than
// that: a FIFO, a device, a folder, a file that grows past the limit count as unreadable.
std::optional<std::string> read_small_file(const std::filesystem::path &path, std::size_t max_bytes);

// Whether a new file of `bytes` bytes can be made in `folder`: creates one under a fresh name,
// writes that much into it and removes it. A folder on a full disk with names to spare fails
// here, not at the write that needed the room.
bool probe_writable(const std::filesystem::path &folder, std::error_code &error, std::size_t bytes = 0);

// A name beside `target`, not in use a moment ago, for a file that will replace it by renaming.
std::filesystem::path temp_path_beside(const std::filesystem::path &target);

// Makes `folder` with its missing parents, for the user alone: on Linux the folder itself must be
// a real folder (no link) owned by the user, and is left with mode 0700. On Windows a folder
// under the user's own TEMP is private already. Returns false and sets `error` on failure.
bool make_private_folder(const std::filesystem::path &folder, std::error_code &error);

// For the install benchmark alone (bench/install_bench), which measures what the syncs cost:
// false turns every sync and write-through above into nothing. The application never calls it.
void set_syncs_for_benchmark(bool enabled);

// The cause of a failed file operation in Czech words, for the user ("přístup odepřen").
std::string describe_error(const std::error_code &error);

} // namespace platform
