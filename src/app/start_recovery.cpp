/*
 * Runs the recovery as background work that gathers messages under a mutex. deliver() sends them,
 * reached from run_then's callback or a successful wait_for(). The first call sends everything;
 * running_ makes the other a no-op.
 */
#include "app/start_recovery.h"

#include "install/core/job.h"
#include "install/run_then.h"

#include <condition_variable>
#include <mutex>
#include <utility>

struct StartRecovery::Shared {
    std::mutex mutex;
    std::condition_variable ended_wake;
    QStringList messages;
    bool ended = false;
};

StartRecovery::StartRecovery(std::shared_ptr<const Catalogue> catalogue, QObject *parent)
    : QObject(parent)
    , shared_(std::make_shared<Shared>())
{
    async::run_then(
        this,
        [shared = shared_, catalogue = std::move(catalogue)] {
            install_job::recover_unfinished_jobs(*catalogue, [&shared](const install_job::Message &sent) {
                const std::lock_guard lock(shared->mutex);
                shared->messages << QString::fromStdString(sent.text);
            });
            // Set after the last message, under the mutex: a waiter that sees it has the full list
            // and cannot miss the wake-up.
            const std::lock_guard lock(shared->mutex);
            shared->ended = true;
            shared->ended_wake.notify_all();
        },
        [this] { deliver(); });
}

StartRecovery::~StartRecovery() = default;

bool StartRecovery::wait_for(std::chrono::milliseconds bound)
{
    {
        std::unique_lock lock(shared_->mutex);
        if (!shared_->ended_wake.wait_for(lock, bound, [this] { return shared_->ended; }))
            return false;
    }
    // The lock is released first: deliver() takes the same mutex, which is not recursive.
    deliver();
    return true;
}

void StartRecovery::deliver()
{
    if (!running_)
        return;
    QStringList texts;
    {
        const std::lock_guard lock(shared_->mutex);
        texts = std::exchange(shared_->messages, {});
    }
    // Cleared before the signals, so a slot that calls wait_for() cannot send finished twice.
    running_ = false;
    for (const QString &text : std::as_const(texts))
        emit message(text);
    emit finished();
}
