#include "install/job_manager.h"

#include "install/install_worker.h"

#include <QDeadlineTimer>
#include <QtGlobal>

#include <algorithm>
#include <cstdlib>
#include <iterator>

namespace {

const char *action_name(JobAction action)
{
    switch (action) {
    case JobAction::install:
        return "install";
    case JobAction::uninstall:
        return "uninstall";
    case JobAction::repair:
        return "repair";
    case JobAction::update:
        return "update";
    case JobAction::recover:
        return "recover";
    }
    return "?";
}

// A job held up inside the system (a copy to a drive that stopped answering) must not keep an
// invisible process alive, holding its game's lock: the process ends, and the journal the job
// left is settled at the next start.
[[noreturn]] void end_with_stuck_job(const InstallWorker &job)
{
    if (qEnvironmentVariableIsSet(JobManager::kStuckJobAbortsEnv))
        qFatal("The %s job of %s did not end within %lld s of the shutdown", action_name(job.action),
            job.game.id.c_str(), static_cast<long long>(JobManager::kShutdownLimit.count()));
    std::_Exit(EXIT_SUCCESS);
}

} // namespace

JobManager::JobManager(QObject *parent)
    : QObject(parent)
{
    relay_timer_.setSingleShot(true);
    relay_timer_.setInterval(kRelayInterval);
    connect(&relay_timer_, &QTimer::timeout, this, [this] { relay(); });
}

JobManager::Waiting &JobManager::waiting_for(const std::string &key, const InstallWorker *worker, JobAction action)
{
    const auto it = std::find_if(
        waiting_.begin(), waiting_.end(), [worker](const Waiting &waiting) { return waiting.worker == worker; });
    if (it != waiting_.end())
        return *it;
    return waiting_.emplace_back(Waiting { key, worker, QString::fromStdString(key), action, {}, std::nullopt });
}

void JobManager::queue(const std::string &key, const InstallWorker *worker, JobAction action, const JobMessage &message)
{
    Waiting &waiting = waiting_for(key, worker, action);
    using Kind = JobMessage::Kind;
    if (message.kind == Kind::progress && !waiting.messages.isEmpty() && waiting.messages.back().kind == Kind::progress)
        waiting.messages.back() = message;
    else
        waiting.messages.append(message);
    if (!relay_timer_.isActive())
        relay_timer_.start();
}

void JobManager::relay(const InstallWorker *worker)
{
    for (;;) {
        const auto it = std::find_if(waiting_.begin(), waiting_.end(),
            [worker](const Waiting &waiting) { return worker == nullptr || waiting.worker == worker; });
        if (it == waiting_.end())
            return;
        const std::string key = it->key;
        const InstallWorker *const job = it->worker;
        const QString entry_id = it->entry_id;
        const JobAction action = it->action;
        std::optional<JobMessage> message;
        std::optional<bool> done;
        if (!it->messages.isEmpty())
            message = it->messages.takeFirst();
        else
            done = it->done;
        if (it->messages.isEmpty() && (done || !it->done))
            waiting_.erase(it);
        if (!waiting_.empty() && !relay_timer_.isActive())
            relay_timer_.start();
        if (shut_down_)
            continue;
        if (message) {
            emit job_progress(entry_id, action, *message);
            continue;
        }
        if (const auto found = jobs_.find(key); found != jobs_.end() && found->second.worker.get() == job)
            found->second.done = true;
        emit job_done(entry_id, action, done.value_or(false));
    }
}

JobManager::~JobManager()
{
    shutdown();
}

InstallWorker *JobManager::start(
    const GameEntry &game, JobAction action, const std::function<void(InstallWorker &)> &prepare)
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
        [this, job, key, action](const JobMessage &message) { queue(key, job, action, message); });
    connect(job, &InstallWorker::done, job, [this, job, key, action](bool success) {
        waiting_for(key, job, action).done = success;
        relay(job);
    });
    connect(job, &QThread::finished, job, [this, job, key] { dispose(key, job); });

    if (prepare)
        prepare(*job);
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

std::vector<InstallWorker *> JobManager::running_jobs() const
{
    std::vector<InstallWorker *> running;
    for (const auto &[id, job] : jobs_) {
        if (!job.done)
            running.push_back(job.worker.get());
    }
    return running;
}

void JobManager::shutdown()
{
    shut_down_ = true;
    relay_timer_.stop();
    waiting_.clear();
    for (auto &[id, job] : jobs_)
        job.worker->cancel();
    const QDeadlineTimer deadline(kShutdownLimit);
    for (auto &[id, job] : jobs_) {
        if (!job.worker->wait(deadline))
            end_with_stuck_job(*job.worker);
    }
    jobs_.clear();
}
