#pragma once

#include "catalogue/catalogue.h"
#include "install/job_action.h"
#include "install/job_message.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class InstallWorker;

// Owns every running job for as long as it runs, whatever happens to the card that started
// it, and ends them all when the window closes. Lives on the interface thread.
class JobManager final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(JobManager)

public:
    explicit JobManager(QObject *parent = nullptr);
    ~JobManager() override;

    // Starts a job for the entry unless one is already running for it; returns the job, or
    // nullptr when refused (also after shutdown()).
    // The job stays owned here; it is deleted once its thread has ended.
    // `prepare` sees the job before its thread starts (its files fetched by hand, say).
    InstallWorker *start(
        const GameEntry &game, JobAction action, const std::function<void(InstallWorker &)> &prepare = {});
    // The running job of an entry (until its `done` has been relayed), or nullptr.
    InstallWorker *running(const std::string &entry_id) const;
    bool any_running() const;
    // Every running job, in the order of their entries' ids.
    std::vector<InstallWorker *> running_jobs() const;

    // The longest a closing window waits for its jobs.
    static constexpr std::chrono::seconds kShutdownLimit { 5 };
    // Job messages are relayed in batches, at most one batch per this span.
    static constexpr std::chrono::milliseconds kRelayInterval { 50 };

    // Abandons downloads in progress, lets copies finish, and waits for every job's thread, at
    // most kShutdownLimit in all; past it the process ends at once, with success, unless
    // kStuckJobAbortsEnv is set: then it aborts, naming the job.
    // Each job still sends its own `done`, but nothing more is relayed: the window is going.
    // Later calls do nothing.
    void shutdown();

    // Set by the test runs: there a job that outlives the limit is a fault to be seen, not a
    // process to end quietly with success (and the rest of a suite unrun).
    static constexpr char kStuckJobAbortsEnv[] = "PREKLADY_STUCK_JOB_ABORTS";

signals:
    // Relayed from the job's own signals to the interface thread, each job's in the order sent.
    // Messages wait for the next batch (kRelayInterval): with many jobs downloading, the window
    // gets a few batches a second instead of a message per piece of every job. Of the progress
    // messages that one job sends in a row while they wait, only the last is relayed; every
    // other message is. A job's messages are all relayed before its `job_done`.
    void job_progress(const QString &entry_id, JobAction action, const JobMessage &message);
    void job_done(const QString &entry_id, JobAction action, bool success);
    // Sent by start() just before the job's thread starts, for observers that need the job's
    // own signals (they come from the job's thread).
    void job_created(InstallWorker *job);

private:
    struct Job {
        std::unique_ptr<InstallWorker> worker;
        bool done = false;
    };

    // One job's messages waiting for the next batch, and its end once it has come.
    struct Waiting {
        std::string key;
        const InstallWorker *worker = nullptr;
        QString entry_id;
        JobAction action = JobAction::install;
        QList<JobMessage> messages;
        std::optional<bool> done;
    };

    void dispose(const std::string &entry_id, const InstallWorker *worker);
    Waiting &waiting_for(const std::string &key, const InstallWorker *worker, JobAction action);
    void queue(const std::string &key, const InstallWorker *worker, JobAction action, const JobMessage &message);
    // Relays what waits of one job (`worker`), or of all when it is null: messages, then the end.
    // Each leaves the queue before it is relayed: a handler that runs the event loop (a message
    // box) gets the rest relayed, in order, from inside, by the timer.
    void relay(const InstallWorker *worker = nullptr);

    std::map<std::string, Job> jobs_;
    std::vector<Waiting> waiting_;
    QTimer relay_timer_;
    bool shut_down_ = false;
};
