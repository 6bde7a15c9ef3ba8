// The library page's states: what it asks its thread to read, in the order it needs them, and
// what it does with each state that comes.
#include "library/library_list.h"
#include "library/library_page.h"
#include "library/state_reads.h"

#include <QLineEdit>
#include <QPushButton>

#include <algorithm>
#include <utility>
#include <vector>

std::size_t LibraryPage::ask_unread(const QString &search, int cards)
{
    const QString query = search.trimmed().toLower();
    std::vector<std::size_t> first;
    std::vector<std::size_t> later;
    for (const std::size_t index : model_.unread()) {
        // Marked entries that their states may yet move out of the section count too: the
        // first screenful is read while as many as it holds are there.
        if (cards > 0 && int(first.size()) < cards && matches(catalogue_[index], query))
            first.push_back(index);
        else
            later.push_back(index);
    }
    for (const std::size_t index : first)
        reads_->ask(index, model_.ask(index), catalogue_[index]);
    // With a first screenful to show, the others are asked once it is painted: read meanwhile,
    // they took a core's time and memory from the first paint (1.5 ms of 7 in a 390-entry
    // list). Unasked, they count as unread all the same.
    later_reads_ = std::move(later);
    if (first.empty())
        ask_later();
    return first.size();
}

bool LibraryPage::ask_next(const QString &search)
{
    const QString query = search.trimmed().toLower();
    const auto next = std::find_if(later_reads_.begin(), later_reads_.end(),
        [this, &query](std::size_t index) { return matches(catalogue_[index], query); });
    if (next == later_reads_.end())
        return false;
    reads_->ask(*next, model_.ask(*next), catalogue_[*next]);
    later_reads_.erase(next);
    return true;
}

void LibraryPage::ask_later()
{
    if (later_reads_.empty())
        return;
    std::vector<StateReads::Ask> asks;
    asks.reserve(later_reads_.size());
    for (const std::size_t index : std::exchange(later_reads_, {}))
        asks.push_back({ index, model_.ask(index), &catalogue_[index] });
    reads_->ask(asks);
}

bool LibraryPage::first_screenful_read(const QString &search, int cards) const
{
    const QString query = search.trimmed().toLower();
    for (std::size_t i = 0; i < catalogue_.size() && cards > 0; ++i) {
        if (!matches(catalogue_[i], query))
            continue;
        if (!model_.state(i))
            return false;
        cards -= model_.status(i) == library::Status::not_installed ? 0 : 1;
    }
    return true;
}

void LibraryPage::take_states()
{
    if (retiring_)
        return;
    std::vector<std::size_t> taken;
    for (StateReads::Read &read : reads_->take()) {
        const std::size_t index = read.index;
        if (model_.take(index, read.serial, std::move(read.state)))
            taken.push_back(index);
    }
    if (taken.empty())
        return;
    show_states(taken);
    if (!reading())
        states_read();
}

void LibraryPage::states_read()
{
    show_counts();
    announce_settled();
}

void LibraryPage::refresh()
{
    // Our state folder and Steam's libraries are looked at anew for the first read, and that
    // reader serves the rest.
    std::vector<StateReads::Ask> asks;
    for (const std::size_t index : model_.look_again())
        asks.push_back({ index, model_.ask(index), &catalogue_[index], asks.empty() });
    reads_->ask(asks);
    // Until the new states come, every row shows what is known: the state read before, unless
    // its marker or journal came or went since.
    std::vector<std::size_t> all(catalogue_.size());
    for (std::size_t i = 0; i < all.size(); ++i)
        all[i] = i;
    show_states(all);
    if (!reading())
        show_counts();
    else
        show_repair_ready();
}

void LibraryPage::job_ended(const std::string &entry_id, bool success)
{
    const std::optional<std::size_t> index = model_.find(entry_id);
    if (!index)
        return;
    // A success reads every state again (refresh); a failure may have left the game unfinished,
    // or a rollback may have put the translation back: its state is read before any other, and
    // its row and the counts show it when it comes.
    if (!success) {
        reads_->ask(*index, model_.ask(*index), catalogue_[*index], true);
        reads_->hurry(*index);
    }
    rows_.set_busy(*index, std::nullopt);
}

std::vector<std::pair<const GameEntry *, JobAction>> LibraryPage::needing_attention()
{
    // From the states known: a re-read keeps each state read before until its new one comes,
    // and the button waits, disabled, while the states are read (show_attention).
    std::vector<std::pair<const GameEntry *, JobAction>> items;
    for (std::size_t i = 0; i < catalogue_.size(); ++i) {
        const library::GameState *state = model_.state(i);
        if (state && state->overwritten())
            items.emplace_back(&catalogue_[i], JobAction::repair);
        else if (state && state->outdated())
            items.emplace_back(&catalogue_[i], JobAction::update);
    }
    return items;
}
