#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace online {

// "⬇ Zkontrolovat aktualizace": a dialog that says it is connecting, the version document's
// request, then one modal dialog with the result (an offer, "no update" or the failure). Waits
// for the answer in a local event loop behind the connecting dialog and returns once the result
// dialog is closed; a quit of the application meanwhile ends it silently. Each logged line goes
// to `log` (the log's source is the update check).
void check_for_updates(QWidget *parent, const std::function<void(const QString &)> &log);

} // namespace online
