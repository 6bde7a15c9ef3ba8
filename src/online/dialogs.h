#pragma once

#include "catalogue/catalogue.h"

#include <QDialog>
#include <QString>

class QLabel;
class QPushButton;

// The general message dialog: a gold title, a wrapped message and an "OK" button.
class InfoDialog final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(InfoDialog)

public:
    InfoDialog(const QString &title, const QString &message, QWidget *parent = nullptr);
};

// Tells the user that a newer version exists and opens its download address on request.
class UpdateDialog final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(UpdateDialog)

public:
    UpdateDialog(const QString &current, const QString &latest, const QString &download_url = QString(),
        QWidget *parent = nullptr);

    // The signed catalogue's release: its version and notes, and "⬆ Aktualizovat a restartovat"
    // as the default button (Return presses it), which asks for `apply_requested`.
    UpdateDialog(const QString &current, const ReleaseRecord &release, QWidget *parent = nullptr);

    // Opens download_url in the browser, or the maker's video channel when there is no usable
    // address. The dialog stays open.
    void _download();

    // A line under the notes: how the update goes, or why it did not. Empty hides it.
    void show_status(const QString &text);
    // While the update downloads the button cannot be pressed again.
    void set_busy(bool busy);
    // What "⬆ Aktualizovat a restartovat" does in place of updating (a .deb install): the text
    // replaces the description and the button goes.
    void show_instructions(const QString &text);

    QString download_url;

signals:
    void apply_requested();

private:
    static constexpr int kSignedHeight = 300;
    void fit_height();

    QLabel *status_ = nullptr;
    QLabel *description_ = nullptr;
    QPushButton *apply_ = nullptr;
};
