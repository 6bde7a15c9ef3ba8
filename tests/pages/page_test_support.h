#pragma once

#include "isolated_folders.h"
#include "qt_environment.h"

#include <QPushButton>
#include <QString>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

// The one push button under `root` with exactly this caption, or nullptr.
inline QPushButton *button_with_text(const QWidget *root, const QString &text)
{
    QPushButton *found = nullptr;
    for (QPushButton *button : root->findChildren<QPushButton *>()) {
        if (button->text() == text) {
            if (found)
                return nullptr;
            found = button;
        }
    }
    return found;
}
