/*
 * Sends dialogs and addresses to a replaceable handler while one is set, and to Qt otherwise.
 */
#include "pages/ui_hooks.h"

#include <QDesktopServices>
#include <QDialog>

namespace ui_hooks {

namespace {

ModalHandler &modal_handler()
{
    // Created on first use, so it is ready even during static initialisation; empty until set.
    static ModalHandler handler;
    return handler;
}

UrlHandler &url_handler()
{
    static UrlHandler handler;
    return handler;
}

} // namespace

int exec_modal(QDialog &dialog)
{
    // An empty std::function tests false, as after a reset with nullptr.
    if (const auto &handler = modal_handler())
        return handler(dialog);
    return dialog.exec();
}

void open_url(const QUrl &url)
{
    if (const auto &handler = url_handler()) {
        handler(url);
        return;
    }
    QDesktopServices::openUrl(url);
}

void set_modal_handler(ModalHandler handler)
{
    modal_handler() = std::move(handler);
}

void set_url_handler(UrlHandler handler)
{
    url_handler() = std::move(handler);
}

} // namespace ui_hooks
