#pragma once

#include <QString>
#include <QUrl>

#include <functional>

class QDialog;
class QObject;
class QWidget;

// Every modal box and dialog of the application runs through exec_modal, every address handed
// to the system's browser or mail program through open_url or open_mail, and every file or
// folder picker through choose_folder or choose_save_file, so that tests can answer dialogs
// without blocking and see which addresses would open.
namespace ui_hooks {

// Runs the dialog modally (QDialog::exec) and returns its result.
int exec_modal(QDialog &dialog);
// Opens the address with the system's default handler; the result is not examined.
void open_url(const QUrl &url);
// Hands a mailto address to the mail program. When the desktop says soon after that nothing
// could open it, `failed` runs on the interface thread, unless `context` is gone by then.
void open_mail(const QUrl &url, QObject *context, std::function<void()> failed);
// A folder the user picks, starting at `start`; empty when the picker was cancelled.
QString choose_folder(QWidget *parent, const QString &title, const QString &start);
// A file name the user picks to save to, suggested `suggested`; empty when cancelled.
QString choose_save_file(QWidget *parent, const QString &title, const QString &suggested, const QString &filter);
// Asks for the user's attention for the window (the task bar's blink).
void alert(QWidget *window);

// Test seams. A handler replaces the real behaviour until it is reset with nullptr. A url
// handler also stands for the mail program, which then always opens.
using ModalHandler = std::function<int(QDialog &)>;
using UrlHandler = std::function<void(const QUrl &)>;
using FolderHandler = std::function<QString(const QString &start)>;
using SaveFileHandler = std::function<QString(const QString &suggested)>;
using AlertHandler = std::function<void(QWidget *)>;
void set_modal_handler(ModalHandler handler);
void set_url_handler(UrlHandler handler);
void set_folder_handler(FolderHandler handler);
void set_save_file_handler(SaveFileHandler handler);
void set_alert_handler(AlertHandler handler);

} // namespace ui_hooks
