#pragma once

#include "catalogue/catalogue.h"
#include "install/job_action.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <map>
#include <memory>
#include <string>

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
    InstallWorker *start(const GameEntry &game, JobAction action);
    // The running job of an entry (until its `done` has been relayed), or nullptr.
    InstallWorker *running(const std::string &entry_id) const;
    bool any_running() const;

    // The longest a closing window waits for its jobs.
    static constexpr std::chrono::seconds kShutdownLimit { 5 };

    // Abandons downloads in progress, lets copies finish, and waits for every job's thread, at
    // most kShutdownLimit in all; past it the process ends at once.
    // Each job still sends its own `done`, but nothing more is relayed: the window is going.
    // Later calls do nothing.
    void shutdown();

signals:
    // Relayed from the job's own signals, queued to the interface thread, in the order sent.
    void job_progress(const QString &entry_id, JobAction action, const QString &message);
    void job_done(const QString &entry_id, JobAction action, bool success);
    // Sent by start() just before the job's thread starts, for observers that need the job's
    // own signals (they come from the job's thread).
    void job_created(InstallWorker *job);

private:
    struct Job {
        std::unique_ptr<InstallWorker> worker;
        bool done = false;
    };

    void dispose(const std::string &entry_id, const InstallWorker *worker);

    std::map<std::string, Job> jobs_;
    bool shut_down_ = false;
};
