#pragma once

#include "pages/ui_hooks.h"

#include <QAbstractButton>
#include <QDialog>
#include <QList>
#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

// For widget tests: every message box that the application opens is recorded instead of shown
// and answered with `answer`; any other dialog goes to `on_other_dialog`, or is rejected. The
// real boxes come back when the capture goes.
class MessageBoxCapture final
{
public:
    struct Box {
        QString title;
        QString text;
        QString informative;
        Qt::TextFormat format = Qt::AutoText;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QMessageBox::StandardButtons buttons;
        QString sheet;
        QWidget *parent = nullptr;
    };

    explicit MessageBoxCapture(int answer_with = QMessageBox::Ok)
        : answer(answer_with)
    {
        ui_hooks::set_modal_handler([this](QDialog &dialog) {
            ++dialogs;
            auto *box = qobject_cast<QMessageBox *>(&dialog);
            if (!box)
                return on_other_dialog ? on_other_dialog(dialog) : int(QDialog::Rejected);
            boxes << Box { box->windowTitle(), box->text(), box->informativeText(), box->textFormat(), box->icon(),
                box->standardButtons(), box->styleSheet(), box->parentWidget() };
            if (on_box)
                on_box(*box);
            return answer;
        });
    }
    ~MessageBoxCapture() { ui_hooks::set_modal_handler(nullptr); }
    MessageBoxCapture(const MessageBoxCapture &) = delete;
    MessageBoxCapture &operator=(const MessageBoxCapture &) = delete;

    // The boxes' texts, in the order they opened.
    QStringList texts() const
    {
        QStringList all;
        for (const Box &box : boxes)
            all << box.text;
        return all;
    }

    // What the next box is answered; a test may change it between boxes.
    int answer;
    // Runs while a box is open, after it is recorded and before it is answered: the application's
    // event loop waits on it there, as it would on the user.
    std::function<void(QMessageBox &)> on_box;
    // Answers a dialog that is not a message box.
    std::function<int(QDialog &)> on_other_dialog;

    QList<Box> boxes;
    // Every modal dialog that opened, message box or not.
    int dialogs = 0;
};

// Answers every modal box from now on by pressing its button with this caption; a box without
// one is rejected.
inline void press_in_every_box(const QString &caption)
{
    ui_hooks::set_modal_handler([caption](QDialog &dialog) {
        for (QAbstractButton *button : dialog.findChildren<QAbstractButton *>()) {
            if (button->text() == caption) {
                button->click();
                return dialog.result();
            }
        }
        return int(QDialog::Rejected);
    });
}
