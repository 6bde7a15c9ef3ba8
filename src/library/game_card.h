#pragma once

#include "catalogue/catalogue.h"

#include <QFrame>
#include <QPointer>
#include <QString>

class InstallWorker;
class MainWindow;
class QHBoxLayout;
class QMouseEvent;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

// One row of the library list: icon, name, engine, installation state and the one action that
// fits it. Jobs belong to the window's JobManager, which outlives any card, and the window
// routes their messages; the card only shows the job's state on itself.
class GameCard final : public QFrame
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(GameCard)

public:
    // `game` must outlive the card (catalogue entries live for the whole run).
    explicit GameCard(const GameEntry &game, QWidget *parent = nullptr);

    void setup_ui();
    void install();
    void uninstall();
    // Puts back a translation that a game update has overwritten.
    void repair();
    // The card's part of a job: the busy bar tells assistive tools the latest install message.
    void on_progress(const QString &message);
    void on_done(bool success);

    // Shows a job that is already running for this entry (a card built while it runs).
    void attach_job(InstallWorker *job);

    const GameEntry &game;
    // The running job shown by this card; owned by the window's JobManager.
    QPointer<InstallWorker> worker;
    // Made the first time the card shows a job; absent (hidden) until then.
    QProgressBar *progress_bar = nullptr;
    QPushButton *action_btn = nullptr;
    // "✕ Zrušit" beside the action while an install runs; made with the busy bar.
    QPushButton *cancel_btn = nullptr;

protected:
    void mousePressEvent(QMouseEvent *event) override;

private:
    MainWindow *main_window() const;
    void start_job(const QString &action);
    void show_busy(const QString &action);

    QVBoxLayout *info_ = nullptr;
    QHBoxLayout *buttons_ = nullptr;
    // Built as overwritten by a game update: the button offers the repair.
    bool offers_repair_ = false;
};

// The modal error box for a failed install's message: every "❌ " taken out, plain text.
void show_job_error(QWidget *parent, const QString &message);
