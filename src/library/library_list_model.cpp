/*
 * Turns the catalogue into list rows and decides which of them show and in what order. The model
 * holds the changing state beside the catalogue, by the same index, and announces changes through
 * dataChanged. The filter works out a visible flag and a sort key for each source row in place(),
 * and its filterAcceptsRow() and lessThan() only look those up. State changes therefore repaint a
 * row at once but move it between sections only when refilter() runs.
 */
#include "library/library_list_model.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

QString text_of(const std::optional<std::string> &value)
{
    return value ? QString::fromUtf8(*value) : QString();
}

// Indexed by a caption row's offset after the cards, so the order must match Section.
const QString kCaptionTexts[LibraryListModel::kSections] {
    u"NAINSTALOVANÉ"_s,
    u"DOSTUPNÉ KE STAŽENÍ"_s,
    u"PŘEPSÁNO AKTUALIZACÍ"_s,
    u"NOVÁ VERZE ČEŠTINY"_s,
};

// Indexed by Quiet in the same way.
const QString kQuietTexts[LibraryListModel::kQuietLines] {
    u"Žádné nainstalované češtiny."_s, u"Všechny češtiny jsou nainstalovány."_s, u"Žádné dostupné aktualizace."_s,
    QString(), // the search text goes in (LibraryFilter)
};

} // namespace

LibraryListModel::LibraryListModel(std::span<const GameEntry> catalogue, QObject *parent)
    : QAbstractListModel(parent)
    , catalogue_(catalogue)
{
    // Rows are pushed in catalogue order, so one index serves both rows_ and catalogue_. The
    // lower-cased copies are made once here, which spares place() converting every name at each
    // change of the search.
    rows_.reserve(catalogue.size());
    for (const GameEntry &entry : catalogue) {
        Row row;
        row.name = text_of(entry.name);
        row.icon = entry.icon ? QString::fromUtf8(*entry.icon) : u"🎮"_s;
        row.engine = text_of(entry.engine);
        row.lower_name = row.name.toLower();
        row.lower_engine = row.engine.toLower();
        rows_.push_back(std::move(row));
    }
}

// A linear scan; with duplicate ids the first entry wins.
std::optional<std::size_t> LibraryListModel::find(const std::string &id) const
{
    for (std::size_t i = 0; i < catalogue_.size(); ++i) {
        if (catalogue_[i].id == id)
            return i;
    }
    return std::nullopt;
}

LibraryListModel::Kind LibraryListModel::kind(int row) const
{
    const int entries = int(catalogue_.size());
    // With 10 entries, rows 0 to 9 are cards, 10 to 13 captions and 14 to 17 quiet lines.
    return row < entries ? Kind::card : row < entries + kSections ? Kind::caption : Kind::quiet;
}

int LibraryListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(catalogue_.size()) + kSections + kQuietLines;
}

Qt::ItemFlags LibraryListModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Captions and lines are read, never reached.
    return kind(index.row()) == Kind::card ? Qt::ItemIsEnabled : Qt::ItemFlags();
}

QVariant LibraryListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const int at = index.row();
    const Kind row_kind = kind(at);
    if (role == KindRole)
        return int(row_kind);
    if (row_kind != Kind::card) {
        // The offset past the cards: with 10 entries, row 15 gives n = 5, which is quiet text 1.
        const int n = at - int(catalogue_.size());
        const QString &text = row_kind == Kind::caption ? kCaptionTexts[n] : kQuietTexts[n - kSections];
        return role == Qt::DisplayRole || role == Qt::AccessibleTextRole ? QVariant(text) : QVariant();
    }
    const Row &row = rows_[std::size_t(at)];
    const GameEntry &entry = catalogue_[std::size_t(at)];
    const CardLook &look = card_look(row.state);
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return row.name;
    case Qt::AccessibleDescriptionRole:
        return QString(row.icon % u" · "_s % row.engine % u" · "_s % badge_text(row.state, entry));
    case EntryIdRole:
        return QString::fromStdString(entry.id);
    case IconRole:
        return row.icon;
    case EngineRole:
        return row.engine;
    case BadgeRole:
        return badge_text(row.state, entry);
    case BadgeLookRole:
        return int(look.badge_look);
    case StateRole:
        return int(row.state);
    case ActionRole:
        return row.job ? busy_caption(*row.job) : look.action;
    case JobRole:
        return look.job ? int(*look.job) : -1;
    case GoldRole:
        return look.gold;
    case BusyRole:
        return row.job.has_value();
    case ActsRole:
        return !row.job && look.job.has_value();
    case CancelRole:
        return row.job && can_cancel(*row.job) && !row.cancel_asked;
    case ProgressRole:
        return row.progress;
    case ProgressTextRole:
        return row.progress_text;
    case Qt::StatusTipRole:
        return row.job ? (row.message.isEmpty() ? busy_caption(*row.job) : row.message) : QString();
    default:
        return {};
    }
}

void LibraryListModel::changed(std::size_t index)
{
    // The parameter hides QAbstractItemModel::index(), hence this->. No roles are named in the
    // signal, so views take all of them as changed.
    const QModelIndex at = this->index(int(index));
    emit dataChanged(at, at);
}

void LibraryListModel::set_state(std::size_t index, CardState state, bool attention)
{
    Row &row = rows_[index];
    if (row.state == state && row.attention == attention)
        return;
    row.state = state;
    row.attention = attention;
    changed(index);
}

void LibraryListModel::set_states(const std::vector<StateOf> &states)
{
    // The range starts inverted, so it stays empty until a row really changes: with 10 rows, first
    // is 10 and last is 0. Changes to rows 7 and 2 give one signal for 2 to 7, which also covers
    // the unchanged rows between them.
    std::size_t first = rows_.size();
    std::size_t last = 0;
    for (const StateOf &change : states) {
        Row &row = rows_[change.index];
        if (row.state == change.state && row.attention == change.attention)
            continue;
        row.state = change.state;
        row.attention = change.attention;
        first = std::min(first, change.index);
        last = std::max(last, change.index);
    }
    if (first <= last)
        emit dataChanged(index(int(first)), index(int(last)));
}

void LibraryListModel::set_busy(std::size_t index, std::optional<JobAction> job)
{
    Row &row = rows_[index];
    // Repeating the same job keeps its progress, message and cancel request; only a different job,
    // or none, clears them.
    if (row.job == job)
        return;
    row.job = job;
    row.cancel_asked = false;
    row.progress = -1;
    row.progress_text.clear();
    row.message.clear();
    changed(index);
}

void LibraryListModel::set_job_message(std::size_t index, const QString &message)
{
    // Only assistive tools read it: no repaint.
    rows_[index].message = message;
}

void LibraryListModel::set_progress(std::size_t index, double fraction, const QString &text)
{
    Row &row = rows_[index];
    // Progress that arrives when no job is set is dropped, so an idle row keeps -1 and no text.
    if (!row.job || (row.progress == fraction && row.progress_text == text))
        return;
    row.progress = fraction;
    row.progress_text = text;
    changed(index);
}

void LibraryListModel::set_cancel_asked(std::size_t index)
{
    Row &row = rows_[index];
    if (!row.job || row.cancel_asked)
        return;
    row.cancel_asked = true;
    changed(index);
}

LibraryFilter::LibraryFilter(LibraryListModel &source, std::optional<navigation::Item> filter, QObject *parent)
    : QSortFilterProxyModel(parent)
    , source_(source)
    , filter_(filter)
{
    // Rows are placed again on refilter() only: a caption shows or goes with the rows under it,
    // which a change of one row alone cannot say.
    setDynamicSortFilter(false);
    // The flags and keys must exist before the source is attached and sorted: filterAcceptsRow()
    // would reject every row while shown_ is empty, and lessThan() reads order_ without a bounds
    // check.
    place();
    setSourceModel(&source);
    // Without a sort column the proxy would keep source order, with all captions after all cards.
    sort(0);
}

void LibraryFilter::set_search(const QString &text)
{
    search_ = text;
    refilter();
}

void LibraryFilter::set_complete(bool complete)
{
    if (complete_ == complete)
        return;
    complete_ = complete;
    refilter();
}

void LibraryFilter::refilter()
{
    // Must come before invalidate(), which makes the proxy filter and sort again from these
    // vectors.
    place();
    invalidate();
}

void LibraryFilter::place()
{
    using Item = navigation::Item;
    using Section = LibraryListModel::Section;
    using Quiet = LibraryListModel::Quiet;
    const std::size_t entries = source_.catalogue().size();
    const int rows = source_.rowCount();
    shown_.assign(std::size_t(rows), false);
    order_.assign(std::size_t(rows), 0);
    // Each rank owns entries + 1 keys: position 0 for its caption or line, then i + 1 for entry i.
    // With 10 entries, the available section (rank 1) has its caption at 11 and entry 3 at 15, and
    // the next caption is at 22, so sections cannot overlap.
    const auto key = [entries](int rank, std::int64_t position) {
        return std::int64_t(rank) * std::int64_t(entries + 1) + position;
    };
    const QString query = search_.trimmed().toLower();
    const bool updates = filter_ == Item::updates;
    // The updates list shows, and says it is empty, once every state is read: a part shown
    // sooner would move when the rest came.
    const bool whole = !updates || complete_;
    std::array<int, LibraryListModel::kSections> in_section {};
    int shown = 0;
    // Without a filter the loop never runs, so no card, caption or quiet line shows.
    for (std::size_t i = 0; filter_ && whole && i < entries; ++i) {
        if (!query.isEmpty() && !source_.lower_name(i).contains(query))
            continue;
        if ((filter_ == Item::unity || filter_ == Item::unreal)
            && source_.lower_engine(i) != navigation::entry(*filter_).key.toString())
            continue;
        const CardState state = source_.state(i);
        const bool available = state == CardState::available;
        // Outside the updates list, every state other than available counts as installed, outdated
        // and overwritten ones included.
        Section section = available ? Section::available : Section::installed;
        if (filter_ == Item::installed && available)
            continue;
        if (filter_ == Item::available && !available)
            continue;
        if (updates) {
            if (!source_.attention(i))
                continue;
            // Attention alone admits an entry here; the state only picks between the two sections.
            section = state == CardState::outdated ? Section::outdated : Section::overwritten;
        }
        shown_[i] = true;
        order_[i] = key(int(section), std::int64_t(i) + 1);
        ++in_section[std::size_t(section)];
        ++shown;
    }
    for (int section = 0; section < LibraryListModel::kSections; ++section) {
        const auto row = std::size_t(source_.caption_row(Section(section)));
        // A caption shows only with at least one card under it.
        shown_[row] = in_section[std::size_t(section)] > 0;
        order_[row] = key(section, 0);
    }
    const auto quiet = [&](Quiet line, bool show) {
        const auto row = std::size_t(source_.quiet_row(line));
        shown_[row] = show;
        // Ranks from kSections on put the quiet lines below every section.
        order_[row] = key(LibraryListModel::kSections + int(line), 0);
    };
    quiet(Quiet::none_installed, filter_ == Item::installed && shown == 0);
    quiet(Quiet::all_installed, filter_ == Item::available && shown == 0);
    quiet(Quiet::no_updates, updates && whole && shown == 0);
    quiet(Quiet::no_match, filter_ && !query.isEmpty() && whole && shown == 0);
}

bool LibraryFilter::filterAcceptsRow(int source_row, const QModelIndex &) const
{
    // The bounds check also covers calls made before place() has filled shown_.
    return source_row >= 0 && std::size_t(source_row) < shown_.size() && shown_[std::size_t(source_row)];
}

bool LibraryFilter::lessThan(const QModelIndex &left, const QModelIndex &right) const
{
    return order_[std::size_t(left.row())] < order_[std::size_t(right.row())];
}

std::optional<std::size_t> LibraryFilter::entry_at(const QModelIndex &index) const
{
    const QModelIndex at = mapToSource(index);
    if (!at.isValid() || source_.kind(at.row()) != LibraryListModel::Kind::card)
        return std::nullopt;
    return std::size_t(at.row());
}

QModelIndex LibraryFilter::index_of(std::size_t entry) const
{
    // The result is invalid when the entry is filtered out, so callers must check it.
    return mapFromSource(source_.index(int(entry)));
}

QVariant LibraryFilter::data(const QModelIndex &index, int role) const
{
    // This line's text depends on the search, which the source model does not know. It quotes the
    // text as typed, while place() matches a trimmed, lower-cased copy.
    if ((role == Qt::DisplayRole || role == Qt::AccessibleTextRole) && index.isValid()
        && mapToSource(index).row() == source_.quiet_row(LibraryListModel::Quiet::no_match))
        return QVariant(u"Žádná hra nenalezena pro \""_s % search_ % u"\"."_s);
    return QSortFilterProxyModel::data(index, role);
}
