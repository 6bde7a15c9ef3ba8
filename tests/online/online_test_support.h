/*
 * Stands in for the user in the online tests and maps compiled-in addresses to the file ids of the
 * test host. While a ModalRecorder lives, ui_hooks passes modal dialogs and opened addresses to
 * it; it notes them, lets the test's callback act on the dialog and then dismisses it.
 */
#pragma once

#include "online/dialogs.h"
#include "pages/ui_hooks.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QList>
#include <QString>
#include <QUrl>
#include <QUrlQuery>

#include <functional>
#include <string_view>

namespace online_test {

// Passes the length along because a string_view need not end in a zero byte.
inline QString text(std::string_view view)
{
    return QString::fromUtf8(view.data(), qsizetype(view.size()));
}

// The file id that a compiled-in direct-download address names.
inline QString file_id(std::string_view address)
{
    return QUrlQuery(QUrl(text(address))).queryItemValue(QStringLiteral("id"));
}

inline bool connecting_dialog_visible()
{
    // The title is compared too, since the result of a check may also be an InfoDialog.
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (qobject_cast<InfoDialog *>(widget) && widget->isVisible()
            && widget->windowTitle() == QStringLiteral("Kontrola aktualizací"))
            return true;
    }
    return false;
}

// Answers every modal dialog at once and remembers what it showed.
class ModalRecorder final
{
public:
    // Holds copies, so a test can read them after the dialog is gone.
    struct Shown {
        QString kind; // "info" or "update"
        QString title;
        QString message; // InfoDialog's message
        QString versions; // UpdateDialog's version line
        bool connecting_visible = false;
    };

    // `answer` may act on the dialog (press its buttons) before it is dismissed.
    explicit ModalRecorder(std::function<void(QDialog &)> answer = {})
    {
        // The handlers capture this, hence the deleted copy operations and the reset in the
        // destructor.
        ui_hooks::set_modal_handler([this, answer](QDialog &dialog) {
            Shown entry;
            entry.kind = qobject_cast<UpdateDialog *>(&dialog) ? QStringLiteral("update") : QStringLiteral("info");
            entry.title = dialog.windowTitle();
            if (auto *message = dialog.findChild<QLabel *>(QStringLiteral("message")))
                entry.message = message->text();
            if (auto *versions = dialog.findChild<QLabel *>(QStringLiteral("versions")))
                entry.versions = versions->text();
            entry.connecting_visible = connecting_dialog_visible();
            // Noted before the callback runs, so the entry shows the dialog as it first appeared.
            shown.append(entry);
            if (answer)
                answer(dialog);
            return int(QDialog::Rejected);
        });
        ui_hooks::set_url_handler([this](const QUrl &url) { opened.append(url); });
    }
    ~ModalRecorder()
    {
        ui_hooks::set_modal_handler(nullptr);
        ui_hooks::set_url_handler(nullptr);
    }
    ModalRecorder(const ModalRecorder &) = delete;
    ModalRecorder &operator=(const ModalRecorder &) = delete;

    QList<Shown> shown;
    QList<QUrl> opened;
};

} // namespace online_test
