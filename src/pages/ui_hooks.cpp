/*
 * Sends dialogs, addresses, pickers and alerts either to an installed handler or to the real Qt
 * call. Each function looks up the handler by its type when called, so installing or resetting one
 * takes effect from the next call. With a handler in place the real call is skipped entirely.
 */
#include "pages/ui_hooks.h"

#include "pages/mail_opener.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QFileDialog>

namespace ui_hooks {

namespace {

// Holds one object per distinct Handler type, created empty on first use; an empty std::function
// tests false, which selects the real behaviour. Callers get a reference to the stored object, so
// a handler must not replace itself while it runs.
template <typename Handler> Handler &handler_of()
{
    static Handler handler;
    return handler;
}

} // namespace

int exec_modal(QDialog &dialog)
{
    if (const auto &handler = handler_of<ModalHandler>())
        return handler(dialog);
    return dialog.exec();
}

void open_url(const QUrl &url)
{
    if (const auto &handler = handler_of<UrlHandler>()) {
        handler(url);
        return;
    }
    QDesktopServices::openUrl(url);
}

void open_mail(const QUrl &url, QObject *context, std::function<void()> failed)
{
    // Shares the handler with open_url. On this branch `failed` is dropped without being called,
    // and `context` is not used.
    if (const auto &handler = handler_of<UrlHandler>()) {
        handler(url);
        return;
    }
    start_mail_program(url, context, std::move(failed));
}

QString choose_folder(QWidget *parent, const QString &title, const QString &start)
{
    if (const auto &handler = handler_of<FolderHandler>())
        return handler(start);
    return QFileDialog::getExistingDirectory(parent, title, start);
}

QString choose_save_file(QWidget *parent, const QString &title, const QString &suggested, const QString &filter)
{
    if (const auto &handler = handler_of<SaveFileHandler>())
        return handler(suggested);
    return QFileDialog::getSaveFileName(parent, title, suggested, filter);
}

void alert(QWidget *window)
{
    if (const auto &handler = handler_of<AlertHandler>()) {
        handler(window);
        return;
    }
    // Without a duration, Qt keeps the alert up until the window becomes active.
    QApplication::alert(window);
}

void set_modal_handler(ModalHandler handler)
{
    handler_of<ModalHandler>() = std::move(handler);
}

void set_url_handler(UrlHandler handler)
{
    handler_of<UrlHandler>() = std::move(handler);
}

void set_folder_handler(FolderHandler handler)
{
    handler_of<FolderHandler>() = std::move(handler);
}

void set_save_file_handler(SaveFileHandler handler)
{
    handler_of<SaveFileHandler>() = std::move(handler);
}

void set_alert_handler(AlertHandler handler)
{
    handler_of<AlertHandler>() = std::move(handler);
}

} // namespace ui_hooks
