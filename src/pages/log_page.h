#pragma once

#include <QScrollArea>

class MainWindow;

// The log page: a snapshot of the window's log history, newest first.
class LogPage final : public QScrollArea
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LogPage)

public:
    explicit LogPage(MainWindow &window);

    // "Vymazat log": empties the history and shows a fresh log page in place of this one.
    void clear_log();

private:
    MainWindow &window_;
};
