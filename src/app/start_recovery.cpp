#include "app/start_recovery.h"

#include "install/core/job.h"

#include <utility>

StartRecovery::StartRecovery(std::shared_ptr<const Catalogue> catalogue, QObject *parent)
    : QObject(parent)
    , thread_([this, catalogue = std::move(catalogue)] {
        const auto post = [this] {
            // The texts stay behind the lock; only the wake-up crosses Qt's queue, which a
            // thread checker cannot follow.
            if (!std::exchange(posted_, true))
                QMetaObject::invokeMethod(this, &StartRecovery::deliver, Qt::QueuedConnection);
        };
        install_job::recover_unfinished_jobs(*catalogue, [this, &post](const install_job::Message &sent) {
            const std::lock_guard lock(mutex_);
            outbox_ << QString::fromStdString(sent.text);
            post();
        });
        const std::lock_guard lock(mutex_);
        ended_ = true;
        ended_wake_.notify_all();
        post();
    })
{ }

StartRecovery::~StartRecovery()
{
    thread_.join();
}

bool StartRecovery::wait_for(std::chrono::milliseconds bound)
{
    {
        std::unique_lock lock(mutex_);
        if (!ended_wake_.wait_for(lock, bound, [this] { return ended_; }))
            return false;
    }
    deliver();
    return true;
}

void StartRecovery::deliver()
{
    QStringList texts;
    bool ended = false;
    {
        const std::lock_guard lock(mutex_);
        texts = std::exchange(outbox_, {});
        ended = ended_;
        posted_ = false;
    }
    for (const QString &text : std::as_const(texts))
        emit message(text);
    if (ended && std::exchange(running_, false))
        emit finished();
}
