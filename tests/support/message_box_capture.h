#pragma once

#include "pages/ui_hooks.h"

#include <QDialog>
#include <QList>
#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <QWidget>

// For widget tests: every message box that the application opens is recorded instead of shown
// and answered with `answer`; any other dialog is rejected. The real boxes come back when the
// capture goes.
class MessageBoxCapture final
{
public:
    struct Box {
        QString title;
        QString text;
        Qt::TextFormat format = Qt::AutoText;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QMessageBox::StandardButtons buttons;
        QString sheet;
        QWidget *parent = nullptr;
    };

    explicit MessageBoxCapture(int answer = QMessageBox::Ok)
    {
        ui_hooks::set_modal_handler([this, answer](QDialog &dialog) {
            auto *box = qobject_cast<QMessageBox *>(&dialog);
            if (!box)
                return int(QDialog::Rejected);
            boxes << Box { box->windowTitle(), box->text(), box->textFormat(), box->icon(), box->standardButtons(),
                box->styleSheet(), box->parentWidget() };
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

    QList<Box> boxes;
};
