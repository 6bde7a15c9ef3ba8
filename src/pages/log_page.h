#pragma once

#include <QScrollArea>
#include <QStringList>

// The log page: a snapshot of the log history it is given, newest first.
class LogPage final : public QScrollArea
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LogPage)

public:
    explicit LogPage(const QStringList &history, QWidget *parent = nullptr);

signals:
    // "Vymazat log" was pressed: the history should be emptied and a fresh page shown.
    void clear_requested();
};
