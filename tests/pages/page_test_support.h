#pragma once

#include <QPushButton>
#include <QString>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

// Keeps the window away from the machine's own Steam, markers and download cache: every folder
// the application looks at lies under `home`.
inline void isolate_from_machine(const QTemporaryDir &home)
{
    using namespace Qt::StringLiterals;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + u"/share"_s).toUtf8());
    qputenv("APPDATA", (home.path() + u"/appdata"_s).toUtf8());
    qputenv("TEMP", (home.path() + u"/temp"_s).toUtf8());
}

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
