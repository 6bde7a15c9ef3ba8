/*
 * Runs a list of repairs through the shared JobManager, a few at a time, and sums up how they
 * ended. start() loads the waiting list and calls fill(); each later job_done signal reaches
 * on_done(), which books the result and calls fill() again, so an ended job pulls in the next. A
 * total above zero is what marks a run as under way, and finish_if_done() sets it back to zero
 * just before it reports.
 */
#include "library/repair_queue.h"

#include "install/install_worker.h"
#include "install/job_manager.h"
#include "library/core/game_state.h"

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
    // The manager's signals also cover jobs outside this queue; both handlers look the id up in
    // active_ and ignore what is not there.
    connect(&jobs_, &JobManager::job_progress, this,
        [this](const QString &entry_id, JobAction, const QString &message) { on_progress(entry_id, message); });
    connect(&jobs_, &JobManager::job_done, this,
        [this](const QString &entry_id, JobAction, bool success) { on_done(entry_id, success); });
}

bool RepairQueue::start(std::vector<Item> items)
{
    if (running() || abandoned_ || items.empty())
        return false;
    waiting_.assign(std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()));
    order_.clear();
    // Jobs can end in another order than they started, so each id's position is kept for sorting
    // the failures later.
    for (std::size_t i = 0; i < waiting_.size(); ++i)
        order_[QString::fromStdString(waiting_[i].game.id)] = i;
    failures_.clear();
    total_ = int(waiting_.size());
    succeeded_ = 0;
    fill();
    // When fill() found every game already in order, nothing is active and no job_done will
    // follow, so the run has to be ended here.
    finish_if_done();
    return true;
}

bool RepairQueue::holds(const QString &entry_id) const
{
    return active_.contains(entry_id);
}

void RepairQueue::abandon()
{
    // Nothing clears this flag again: start() refuses from now on.
    abandoned_ = true;
    waiting_.clear();
    active_.clear();
    total_ = 0;
}

void RepairQueue::fill()
{
    while (!abandoned_ && int(active_.size()) < kAtOnce && !waiting_.empty()) {
        Item item = std::move(waiting_.front());
        waiting_.pop_front();
        const QString id = QString::fromStdString(item.game.id);
        // The player may have repaired it from its card while it waited.
        if (!jobs_.running(item.game.id) && !library::read_game_state(item.game).needs_attention()) {
            ++succeeded_;
            emit item_done(name_of(item.game), true, {});
            continue;
        }
        // A job the player started from the card meanwhile counts as this one: its end is
        // awaited like the queue's own.
        if (!jobs_.start(item.game, item.action) && !jobs_.running(item.game.id)) {
            abandon();
            return;
        }
        active_[id] = Active { std::move(item), {} };
    }
}

void RepairQueue::on_progress(const QString &entry_id, const QString &message)
{
    const auto it = active_.find(entry_id);
    if (it != active_.end() && message.startsWith(u"❌"_s))
        it->second.reason = QString(message).remove(u"❌ "_s).remove(u"❌"_s).trimmed();
}

void RepairQueue::on_done(const QString &entry_id, bool success)
{
    const auto it = active_.find(entry_id);
    if (it == active_.end())
        return;
    // The entry leaves active_ before any signal goes out, so holds() already answers false for it
    // and fill() finds its place free.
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
    if (!running() || !active_.empty() || !waiting_.empty() || abandoned_)
        return;
    // Pairs compare by position first: failures at positions 2 and 0, booked in that order, are
    // listed as 0, then 2.
    std::sort(failures_.begin(), failures_.end());
    QStringList failures;
    for (const auto &failure : failures_)
        failures << failure.second;
    // The counters are zeroed before the signal, so a slot that asks running() gets false and may
    // start a new run.
    const int succeeded = std::exchange(succeeded_, 0);
    const int total = std::exchange(total_, 0);
    emit finished(succeeded, total, failures);
}
