#pragma once

#include <QString>

#include <functional>

class QDialog;
class QWidget;

// The portable Linux archive runs from wherever it was unpacked, and no package gave it a menu
// entry. At its first start from there it offers one, with its icon, for this user, and remembers
// the answer so that the offer comes once. One file per system: Windows has its installer, so
// nothing is offered there (portable_setup_win.cpp).
namespace portable_setup {

// Whether the program at `program_path` runs from the unpacked archive: its folder holds the
// qt.conf that points Qt at the folder's own libraries (a package's /usr/bin has none).
bool runs_from_archive(const QString &program_path);

// After the window's first paint. From the archive and with no answer yet, opens the offer over
// `window` and returns it (window-modal; it deletes itself once answered). When the user added the
// entry earlier and the folder has moved since, the entry follows the program without asking.
// `log` hears what was done.
QDialog *offer_menu_entry_once(
    QWidget &window, const QString &program_path, const std::function<void(const QString &)> &log = {});

// Writes this user's menu entry, starting the program at `program_path`, and its icon in the
// hicolor theme under $XDG_DATA_HOME (~/.local/share). Returns what failed, empty on success.
QString add_menu_entry(const QString &program_path);

} // namespace portable_setup
