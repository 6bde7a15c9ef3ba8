/*
 * Runs a list of jobs through JobManager with at most kAtOnce in hand. At the start of a queue
 * items go straight from waiting_ to active_; later ones pass through checking_ while StateReads
 * reads their state anew. The end of a job frees its slot, counts the result and calls fill()
 * again, and finish_if_done() reports once all three containers are empty. A total_ above zero is
 * what marks the queue as running, and abandon() ends it for good.
 */
#include "library/repair_queue.h"

#include "install/install_worker.h"
#include "install/job_manager.h"
#include "library/core/game_state.h"
#include "library/state_reads.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

QString name_of(const GameEntry &game)
{
    return QString::fromStdString(game.name.value_or(game.id));
}

} // namespace

RepairQueue::RepairQueue(JobManager &jobs, QObject *parent)
    : QObject(parent)
    , jobs_(jobs)
{
    connect(&jobs_, &JobManager::job_progress, this,
        [this](const QString &entry_id, JobAction, const JobMessage &message) { on_progress(entry_id, message); });
    connect(&jobs_, &JobManager::job_done, this,
        [this](const QString &entry_id, JobAction, bool success) { on_done(entry_id, success); });
}

bool RepairQueue::start(std::vector<Item> items)
{
    if (running() || abandoned_ || items.empty())
        return false;
    waiting_.assign(std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()));
    order_.clear();
    for (std::size_t i = 0; i < waiting_.size(); ++i)
        order_[QString::fromStdString(waiting_[i].game.id)] = i;
    failures_.clear();
    // Set before fill(), since running() reads total_ and finish_if_done() does nothing while it
    // is zero.
    total_ = int(waiting_.size());
    succeeded_ = 0;
    fill(true);
    finish_if_done();
    return true;
}

bool RepairQueue::holds(const QString &entry_id) const
{
    return active_.contains(entry_id);
}

void RepairQueue::abandon()
{
    abandoned_ = true;
    waiting_.clear();
    active_.clear();
    checking_.clear();
    if (reads_)
        reads_->cancel();
    total_ = 0;
}

void RepairQueue::fill(bool fresh)
{
    // A state being read holds a slot too: with one job active and one item in checking_ the sum
    // is 2, and nothing more is taken.
    while (!abandoned_ && int(active_.size() + checking_.size()) < kAtOnce && !waiting_.empty()) {
        Item item = std::move(waiting_.front());
        waiting_.pop_front();
        if (fresh) {
            if (!launch(std::move(item)))
                return;
            continue;
        }
        // The player may have repaired it from its card while it waited: its state is read
        // again, off the interface thread, before its job starts.
        const std::size_t place = order_[QString::fromStdString(item.game.id)];
        if (!reads_) {
            // Its thread only once a queue has an item to look at again.
            reads_ = new StateReads(this);
            connect(reads_, &StateReads::arrived, this, &RepairQueue::take_states);
        }
        reads_->ask(place, ++serial_, item.game, true);
        checking_.emplace(place, std::move(item));
    }
}

bool RepairQueue::launch(Item item)
{
    // A job the player started from the card meanwhile counts as this one: its end is awaited
    // like the queue's own.
    if (!jobs_.start(item.game, item.action) && !jobs_.running(item.game.id)) {
        // The job neither started nor was running already, so the rest of the queue is dropped;
        // abandon() zeroes total_, and finished is not emitted.
        abandon();
        return false;
    }
    const QString id = QString::fromStdString(item.game.id);
    active_[id] = Active { std::move(item), {} };
    return true;
}

void RepairQueue::take_states()
{
    if (abandoned_ || !reads_)
        return;
    for (StateReads::Read &read : reads_->take()) {
        const auto found = checking_.find(read.index);
        if (found == checking_.end())
            continue;
        Item item = std::move(found->second);
        checking_.erase(found);
        // A game that no longer needs attention counts as a success without a job. One whose job
        // is running goes to launch() instead, so that job's end is awaited.
        if (!jobs_.running(item.game.id) && !read.state.needs_attention()) {
            ++succeeded_;
            emit item_done(name_of(item.game), true, {});
        } else if (!launch(std::move(item))) {
            return;
        }
    }
    fill();
    finish_if_done();
}

void RepairQueue::on_progress(const QString &entry_id, const JobMessage &message)
{
    const auto it = active_.find(entry_id);
    if (it != active_.end() && message.kind == JobMessage::Kind::failure)
        it->second.reason = message.reason;
}

void RepairQueue::on_done(const QString &entry_id, bool success)
{
    const auto it = active_.find(entry_id);
    if (it == active_.end())
        return;
    // Taken out of active_ before item_done is emitted, so its slots already get false from
    // holds().
    const Active ended = std::move(it->second);
    active_.erase(it);
    const QString name = name_of(ended.item.game);
    if (success) {
        ++succeeded_;
    } else {
        const QString reason = ended.reason.isEmpty() ? u"Úloha skončila neúspěchem."_s : ended.reason;
        failures_.emplace_back(order_[entry_id], name % u": "_s % reason);
    }
    emit item_done(name, success, ended.reason);
    fill();
    finish_if_done();
}

void RepairQueue::finish_if_done()
{
    if (!running() || !active_.empty() || !checking_.empty() || !waiting_.empty() || abandoned_)
        return;
    // Jobs may end out of order; sorting by place puts a failure at place 1 before one at place 3
    // that ended earlier.
    std::sort(failures_.begin(), failures_.end());
    QStringList failures;
    for (const auto &failure : failures_)
        failures << failure.second;
    // Both counts are reset before the signal, so running() is already false in its slots.
    const int succeeded = std::exchange(succeeded_, 0);
    const int total = std::exchange(total_, 0);
    emit finished(succeeded, total, failures);
}
