#pragma once

#include <QDialog>
#include <QString>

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

    // Opens download_url in the browser, or the maker's video channel when there is no usable
    // address. The dialog stays open.
    void _download();

    QString download_url;
};
