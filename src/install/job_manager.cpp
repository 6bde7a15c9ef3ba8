#include "install/job_manager.h"

#include "install/install_worker.h"

#include <QDeadlineTimer>

#include <cstdlib>

JobManager::JobManager(QObject *parent)
    : QObject(parent)
{ }

JobManager::~JobManager()
{
    shutdown();
}

InstallWorker *JobManager::start(const GameEntry &game, JobAction action)
{
    if (shut_down_)
        return nullptr;
    if (const auto it = jobs_.find(game.id); it != jobs_.end()) {
        if (!it->second.done)
            return nullptr;
        // Its `done` is out and its thread is ending; make room for the new job. This may run
        // inside that job's own relay, so it is deleted later, not here.
        InstallWorker *previous = it->second.worker.release();
        jobs_.erase(it);
        previous->wait();
        previous->deleteLater();
    }

    auto worker = std::make_unique<InstallWorker>(game, action);
    InstallWorker *job = worker.get();
    const QString entry_id = QString::fromStdString(game.id);
    const std::string key = game.id;

    // The worker is the context of each relay: it lives on this thread, so its signals from
    // the job's thread arrive here queued and in order, and whatever is still queued when it
    // is deleted is dropped with it.
    connect(job, &InstallWorker::progress, job,
        [this, entry_id, action](const QString &message) { emit job_progress(entry_id, action, message); });
    connect(job, &InstallWorker::done, job, [this, job, key, entry_id, action](bool success) {
        if (const auto it = jobs_.find(key); it != jobs_.end() && it->second.worker.get() == job)
            it->second.done = true;
        emit job_done(entry_id, action, success);
    });
    connect(job, &QThread::finished, job, [this, job, key] { dispose(key, job); });

    jobs_[key] = Job { std::move(worker), false };
    emit job_created(job);
    job->start();
    return job;
}

void JobManager::dispose(const std::string &entry_id, const InstallWorker *worker)
{
    const auto it = jobs_.find(entry_id);
    if (it == jobs_.end() || it->second.worker.get() != worker)
        return;
    // Called from the worker's own queued signal: delete it once this delivery is over.
    InstallWorker *finished = it->second.worker.release();
    jobs_.erase(it);
    finished->wait();
    finished->deleteLater();
}

InstallWorker *JobManager::running(const std::string &entry_id) const
{
    const auto it = jobs_.find(entry_id);
    if (it == jobs_.end() || it->second.done)
        return nullptr;
    return it->second.worker.get();
}

bool JobManager::any_running() const
{
    for (const auto &[id, job] : jobs_) {
        if (!job.done)
            return true;
    }
    return false;
}

void JobManager::shutdown()
{
    shut_down_ = true;
    for (auto &[id, job] : jobs_)
        job.worker->cancel();
    // A job held up inside the system (a copy to a drive that stopped answering) must not keep
    // an invisible process alive, holding its game's lock: past the limit the process ends, and
    // the journal the job left is settled at the next start.
    const QDeadlineTimer deadline(kShutdownLimit);
    for (auto &[id, job] : jobs_) {
        if (!job.worker->wait(deadline))
            std::_Exit(EXIT_SUCCESS);
    }
    jobs_.clear();
}
