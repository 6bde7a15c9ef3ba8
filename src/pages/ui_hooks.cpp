#include "pages/ui_hooks.h"

#include <QDesktopServices>
#include <QDialog>
#include <QFileDialog>

namespace ui_hooks {

namespace {

ModalHandler &modal_handler()
{
    static ModalHandler handler;
    return handler;
}

UrlHandler &url_handler()
{
    static UrlHandler handler;
    return handler;
}

FolderHandler &folder_handler()
{
    static FolderHandler handler;
    return handler;
}

} // namespace

QString pick_folder(QWidget *parent, const QString &title, const QString &start)
{
    if (const auto &handler = folder_handler())
        return handler(title);
    return QFileDialog::getExistingDirectory(parent, title, start);
}

void set_folder_handler(FolderHandler handler)
{
    folder_handler() = std::move(handler);
}

int exec_modal(QDialog &dialog)
{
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
