#pragma once

#include <QString>
#include <QUrl>

#include <functional>

class QDialog;
class QWidget;

// Every modal box and dialog of the application runs through exec_modal, every address handed
// to the system's browser or mail program through open_url, and every folder picker through
// pick_folder, so that tests can answer dialogs without blocking and see which addresses would
// open.
namespace ui_hooks {

// Runs the dialog modally (QDialog::exec) and returns its result.
int exec_modal(QDialog &dialog);
// Opens the address with the system's default handler; the result is not examined.
void open_url(const QUrl &url);

// Asks for a folder with the system's folder picker; empty when none was chosen.
QString pick_folder(QWidget *parent, const QString &title, const QString &start);

// Test seams. A handler replaces the real behaviour until it is reset with nullptr.
using ModalHandler = std::function<int(QDialog &)>;
using UrlHandler = std::function<void(const QUrl &)>;
using FolderHandler = std::function<QString(const QString &title)>;
void set_modal_handler(ModalHandler handler);
void set_url_handler(UrlHandler handler);
void set_folder_handler(FolderHandler handler);

} // namespace ui_hooks
