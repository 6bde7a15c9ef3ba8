#pragma once

#include "catalogue/catalogue.h"
#include "install/job_action.h"
#include "install/job_message.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

class JobManager;
class StateReads;

// "⟳ Opravit vše": the repairs and updates of every translation that needs them, run through
// the window's JobManager a few at a time. Each job still takes its game's lock and sends its
// own messages; the queue only decides when each starts and gathers how each ended.
class RepairQueue final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RepairQueue)

public:
    // Two downloads share the line well; more only make each slower and the disk busier.
    static constexpr int kAtOnce = 2;

    struct Item {
        GameEntry game;
        JobAction action = JobAction::repair;
    };

    explicit RepairQueue(JobManager &jobs, QObject *parent = nullptr);

    // Starts the queue; does nothing and answers false while one runs (or after abandon()).
    bool start(std::vector<Item> items);
    bool running() const { return total_ > 0; }
    // Whether the entry's running job is the queue's: its failure goes into the summary's box.
    bool holds(const QString &entry_id) const;
    // The window is closing: nothing more starts, and nothing more is reported.
    void abandon();

signals:
    // One job of the queue ended; `reason` is that of its last failure message.
    void item_done(const QString &game_name, bool success, const QString &reason);
    // Every job has ended. `failures` holds "{game}: {reason}" per failed job, in queue order.
    void finished(int succeeded, int total, const QStringList &failures);

private:
    struct Active {
        Item item;
        QString reason;
    };

    // Starts waiting items while slots are free. `fresh`: their states were read just now (the
    // queue's start); otherwise each is looked at again first, on the reader's thread.
    void fill(bool fresh = false);
    bool launch(Item item);
    void take_states();
    void finish_if_done();
    void on_progress(const QString &entry_id, const JobMessage &message);
    void on_done(const QString &entry_id, bool success);

    JobManager &jobs_;
    std::deque<Item> waiting_;
    std::map<QString, Active> active_;
    // Items whose states are being read before they start, by their place in the queue.
    std::map<std::size_t, Item> checking_;
    StateReads *reads_ = nullptr;
    std::uint64_t serial_ = 0;
    std::vector<std::pair<std::size_t, QString>> failures_;
    std::map<QString, std::size_t> order_;
    int total_ = 0;
    int succeeded_ = 0;
    bool abandoned_ = false;
};
