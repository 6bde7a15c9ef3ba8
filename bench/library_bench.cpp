// The library page with all 39 translations installed over three Steam libraries, each with its
// install record, on the offscreen platform:
//   pageBuild     one full library page build: every installed test, the list, shown, laid
//                 out and painted, the old page gone;
//   keystroke     one search keystroke with all 39 cards listed;
//   pageFirstPaint5000, keystroke5000
//                 a new page of a catalogue of 5,000 entries, made from the real ones (each copy
//                 installed like its original, without a record of its own), from its build to
//                 its first paint; and a keystroke that narrows its list (from all to one name);
//   longestFrame5000
//                 the longest pass of the event loop (a frame) while that page reads the rest of
//                 its states after the first paint and the page it replaced is taken down;
//   scrollFrame5000
//                 the longest frame while the page of 5,000 is scrolled from top to bottom;
//   memory5000    the process's resident memory with that page shown, over the 39-entry page;
//   updatesFirstPaint5000
//                 pageFirstPaint5000 for the "⬆ Aktualizace" filter;
//   repairStall   "⟳ Opravit vše" pressed while the page reads its states again, with Steam's
//                 list naming 18,000 absent libraries first: the longest the interface thread
//                 stops, the press and every frame until the reads end;
//   sidebarSwitch one click on a sidebar item (all games, then Unity, and back): a new sidebar
//                 and a new library page, at rest;
//   sidebarSwitchJobs
//                 the same while 39 install jobs download from the local TLS file host and
//                 send their progress.
// The reference, measured in the same run, is the same 39 rows built from plain widgets in a
// window without any style sheet and without reading the disk (bareRows): what this machine
// needs for the widgets alone. cleanupTestCase prints each figure as a ratio to it, with its
// goal: pageBuild <= 1.0, keystroke <= 0.25, pageFirstPaint5000 <= 1.5, keystroke5000 <= 1.0;
// the frames and the stall are held against the 16 ms of one frame at 60 Hz, memory5000
// against 30 MiB, and sidebarSwitchJobs is a ratio to sidebarSwitch, goal <= 2.

#include "app/app_setup.h"
#include "app/mainwindow.h"
#include "install/job_manager.h"
#include "library/library_page.h"
#include "steam/markers.h"
#include "steam_fixture.h"
#ifdef PREKLADY_BENCH_FILE_HOST
#include "catalogue_files.h"
#include "file_host.h"
#endif

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// What the user waits for: queued shows, layouts, the paint, and the old widgets gone.
void settle()
{
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Counts the paints of one widget.
class PaintCount final : public QObject
{
public:
    explicit PaintCount(QWidget *watched) { watched->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        paints += event->type() == QEvent::Paint ? 1 : 0;
        return false;
    }
};

// settle() until `watched` has painted: one pass of the loop may end with the paint still
// queued behind the show or the layout that asks for it, and a figure that stops there leaves
// out the paint. False when no paint came within a second.
bool settle_painted(const PaintCount &watched)
{
    QElapsedTimer waited;
    waited.start();
    do
        settle();
    while (watched.paints == 0 && waited.elapsed() < 1000);
    return watched.paints > 0;
}

constexpr std::size_t kLarge = 5000;

// The process's resident memory in bytes, or -1 where it cannot be read.
qint64 resident_bytes()
{
#ifdef __linux__
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
#endif
    return -1;
}

double median_ms(std::vector<qint64> nanoseconds)
{
    if (nanoseconds.empty())
        return 0;
    std::sort(nanoseconds.begin(), nanoseconds.end());
    return double(nanoseconds[nanoseconds.size() / 2]) / 1e6;
}

// A card's widgets and layouts, plain.
QFrame *bare_row(const GameEntry &entry, QWidget *parent)
{
    auto *row = new QFrame(parent);
    row->setFixedHeight(82);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(14, 12, 14, 12);
    layout->setSpacing(14);
    auto *icon = new QLabel(QString::fromStdString(entry.icon.value_or("🎮")), row);
    icon->setFixedSize(48, 48);
    layout->addWidget(icon);
    auto *info = new QVBoxLayout;
    info->addWidget(new QLabel(QString::fromStdString(entry.name.value_or(std::string())), row));
    auto *meta = new QHBoxLayout;
    meta->addWidget(new QLabel(QString::fromStdString(entry.engine.value_or(std::string())), row));
    meta->addStretch();
    info->addLayout(meta);
    layout->addLayout(info);
    layout->addStretch();
    auto *right = new QVBoxLayout;
    right->addWidget(new QLabel(u"✓ Nainstalováno"_s, row));
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(new QPushButton(u"🗑 Odinstalovat"_s, row));
    right->addLayout(buttons);
    layout->addLayout(right);
    return row;
}

} // namespace

class LibraryBench final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void bareRows();
    void pageBuild();
    void keystroke();
    void pageFirstPaint5000();
    void longestFrame5000();
    void keystroke5000();
    void scrollFrame5000();
    void memory5000();
    void updatesFirstPaint5000();
    void sidebarSwitch();
    void sidebarSwitchJobs();
    void repairStall();
    void cleanupTestCase();

private:
    // A new library page in the window's content place, as a filter choice makes it.
    void build_page(std::span<const GameEntry> catalogue);
    void measure_build(std::span<const GameEntry> catalogue, std::vector<qint64> &into);
    void measure_keystroke(std::vector<qint64> &into);
    void measure_sidebar_switch(std::vector<qint64> &into);
    void measure_first_paint(
        const QString &filter, std::vector<qint64> &first_paints, std::vector<qint64> &longest_frames);

    std::unique_ptr<SteamFixture> steam_;
    std::unique_ptr<MainWindow> window_;
    std::vector<GameEntry> large_;
    std::vector<qint64> bare_, page_, keystroke_, keystroke5000_, first_paint5000_, longest_frame5000_,
        scroll_frame5000_, updates_first_paint5000_, switch_, switch_jobs_, repair_stall_;
    // Resident memory with the 39-entry page and with the 5,000-entry one, in bytes.
    qint64 resident39_ = -1;
    qint64 resident5000_ = -1;
    int jobs_sending_ = 0;
#ifdef PREKLADY_BENCH_FILE_HOST
    std::unique_ptr<TestFileHost> host_;
#endif
};

void LibraryBench::initTestCase()
{
    setup_application(*qobject_cast<QApplication *>(QCoreApplication::instance()));
    steam_ = std::make_unique<SteamFixture>(3);
    int library = 0;
    for (const GameEntry &entry : builtin_catalogue().games) {
        // Installed with records and Steam's build: each card reads its record and looks at
        // every file, the costliest installed state.
        steam_->install(entry, library % 3);
        steam_->steam_says(entry, library % 3, u"100"_s, u"4"_s);
        steam_->write_record(entry, library % 3, u"100"_s);
        ++library;
    }
    // Copies share their original's game and files, so a marker of their own installs them.
    for (int copy = 0; large_.size() < kLarge; ++copy) {
        for (const GameEntry &entry : builtin_catalogue().games) {
            if (large_.size() == kLarge)
                break;
            GameEntry &made = large_.emplace_back(entry);
            if (copy > 0) {
                made.id += "_" + std::to_string(copy);
                made.name = entry.name.value_or(std::string()) + " " + std::to_string(copy);
                QVERIFY(mark_installed(made));
            }
        }
    }
    window_ = std::make_unique<MainWindow>();
    QVERIFY(QTest::qWaitFor([this] { return !window_->recovering(); }));
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    settle();
}

void LibraryBench::bareRows()
{
    QWidget window;
    window.resize(window_->size());
    auto *layout = new QVBoxLayout(&window);
    auto *scroll = new QScrollArea(&window);
    scroll->setWidgetResizable(true);
    layout->addWidget(scroll);
    auto *list_widget = new QWidget;
    auto *list = new QVBoxLayout(list_widget);
    scroll->setWidget(list_widget);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QBENCHMARK
    {
        const PaintCount painted(list_widget);
        QElapsedTimer timer;
        timer.start();
        while (QLayoutItem *item = list->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        for (const GameEntry &entry : builtin_catalogue().games) {
            list->addWidget(bare_row(entry, list_widget));
            list->addSpacing(8);
        }
        list->addStretch();
        QVERIFY(settle_painted(painted));
        bare_.push_back(timer.nsecsElapsed());
    }
}

void LibraryBench::build_page(std::span<const GameEntry> catalogue)
{
    auto *page = new LibraryPage(u"all"_s, QString(), window_->jobs(), window_->centralWidget(), catalogue);
    // The whole list, not only the first screenful that a new page shows before its first paint.
    page->complete();
    QWidget *old = window_->content_widget;
    window_->body_layout->replaceWidget(old, page);
    window_->content_widget = page;
    // Out of sight as the window takes a replaced page away (hiding it would lay the window out
    // for a moment without any page, moving and repainting the sidebar and the detail panel),
    // but deleted at once: its deletion counts, as the reference's old rows' does.
    if (auto *old_page = qobject_cast<LibraryPage *>(old))
        old_page->step_aside(page);
    else
        old->hide();
    old->deleteLater();
}

void LibraryBench::measure_build(std::span<const GameEntry> catalogue, std::vector<qint64> &into)
{
    QBENCHMARK
    {
        QElapsedTimer timer;
        timer.start();
        build_page(catalogue);
        const PaintCount painted(static_cast<LibraryPage *>(window_->content_widget)->widget());
        QVERIFY(settle_painted(painted));
        into.push_back(timer.nsecsElapsed());
    }
}

void LibraryBench::measure_keystroke(std::vector<qint64> &into)
{
    auto *page = qobject_cast<LibraryPage *>(window_->content_widget);
    QVERIFY(page);
    QLineEdit *search = page->search_field();
    // A blank and back: every game stays listed.
    bool blank = false;
    QBENCHMARK
    {
        blank = !blank;
        QElapsedTimer timer;
        timer.start();
        search->setText(blank ? u" "_s : QString());
        settle();
        into.push_back(timer.nsecsElapsed());
    }
}

void LibraryBench::pageBuild()
{
    measure_build(builtin_catalogue().games, page_);
}

void LibraryBench::keystroke()
{
    measure_keystroke(keystroke_);
    // The 39-entry page at rest, before any larger one: what memory5000 is held against.
    settle();
    resident39_ = resident_bytes();
}

void LibraryBench::measure_first_paint(
    const QString &filter, std::vector<qint64> &first_paints, std::vector<qint64> &longest_frames)
{
    QBENCHMARK
    {
        QElapsedTimer timer;
        timer.start();
        auto *page = new LibraryPage(filter, QString(), window_->jobs(), window_->centralWidget(), large_);
        const PaintCount painted(page->widget());
        const QPointer<QWidget> old = window_->content_widget;
        window_->replace_content(page);
        QVERIFY(settle_painted(painted));
        first_paints.push_back(timer.nsecsElapsed());
        // The rest arrives, and the old page goes, between frames; each pass of the loop is one
        // frame.
        qint64 longest = 0;
        for (int pass = 0; (page->building() || old) && pass < 100000; ++pass) {
            QElapsedTimer frame;
            frame.start();
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            longest = std::max(longest, frame.nsecsElapsed());
        }
        QVERIFY(!page->building());
        QVERIFY(!old);
        longest_frames.push_back(longest);
    }
}

void LibraryBench::pageFirstPaint5000()
{
    measure_first_paint(u"all"_s, first_paint5000_, longest_frame5000_);
}

void LibraryBench::longestFrame5000()
{
    // Measured with pageFirstPaint5000, on the same pages; reported on its own line.
    QVERIFY(!longest_frame5000_.empty());
}

void LibraryBench::keystroke5000()
{
    auto *page = qobject_cast<LibraryPage *>(window_->content_widget);
    QVERIFY(page && page->rows().catalogue().size() == kLarge);
    QLineEdit *search = page->search_field();
    // From the whole list to the copies of one name, and back (the way back is not counted).
    QBENCHMARK
    {
        search->clear();
        settle();
        QElapsedTimer timer;
        timer.start();
        search->setText(u"coffie simulator 12"_s);
        settle();
        keystroke5000_.push_back(timer.nsecsElapsed());
    }
    search->clear();
    settle();
}

void LibraryBench::scrollFrame5000()
{
    auto *page = qobject_cast<LibraryPage *>(window_->content_widget);
    QVERIFY(page && page->rows().catalogue().size() == kLarge);
    QScrollBar *bar = page->verticalScrollBar();
    // A wheel's notch at a time, from the top to the bottom: each step one frame.
    qint64 longest = 0;
    for (int at = 0; at <= bar->maximum(); at += 120) {
        QElapsedTimer frame;
        frame.start();
        bar->setValue(at);
        page->viewport()->repaint();
        settle();
        longest = std::max(longest, frame.nsecsElapsed());
    }
    bar->setValue(0);
    settle();
    scroll_frame5000_.push_back(longest);
}

void LibraryBench::memory5000()
{
    auto *page = qobject_cast<LibraryPage *>(window_->content_widget);
    QVERIFY(page && page->rows().catalogue().size() == kLarge);
    page->complete();
    settle();
    resident5000_ = resident_bytes();
}

void LibraryBench::updatesFirstPaint5000()
{
    std::vector<qint64> frames;
    measure_first_paint(u"updates"_s, updates_first_paint5000_, frames);
}

void LibraryBench::repairStall()
{
    // The slow drive: Steam's list names 18,000 absent libraries before the games' own.
    steam_->list_absent_libraries_first(18000);
    window_->refresh_content();
    auto *page = qobject_cast<LibraryPage *>(window_->content_widget);
    QVERIFY(page);
    page->complete();
    QBENCHMARK_ONCE
    {
        page->refresh();
        QVERIFY(page->reading());
        qint64 longest = 0;
        QElapsedTimer press;
        press.start();
        window_->repair_all();
        longest = press.nsecsElapsed();
        for (int pass = 0; page->reading() && pass < 1000000; ++pass) {
            QElapsedTimer frame;
            frame.start();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            longest = std::max(longest, frame.nsecsElapsed());
        }
        repair_stall_.push_back(longest);
    }
    steam_->list_absent_libraries_first(0);
}

void LibraryBench::measure_sidebar_switch(std::vector<qint64> &into)
{
    QPushButton *buttons[2] = { nullptr, nullptr };
    bool unity = false;
    QBENCHMARK
    {
        unity = !unity;
        // The sidebar is made anew with each switch: its item is looked up before the clock starts.
        const QString label = unity ? u"  Unity"_s : u"  Všechny hry"_s;
        for (QPushButton *button : window_->sidebar()->findChildren<QPushButton *>()) {
            if (button->text().endsWith(label))
                buttons[unity] = button;
        }
        QVERIFY(buttons[unity]);
        QElapsedTimer timer;
        timer.start();
        QTest::mouseClick(buttons[unity], Qt::LeftButton);
        settle();
        into.push_back(timer.nsecsElapsed());
    }
}

void LibraryBench::sidebarSwitch()
{
    measure_sidebar_switch(switch_);
}

void LibraryBench::sidebarSwitchJobs()
{
#ifdef PREKLADY_BENCH_FILE_HOST
    // Each job downloads a file far larger than the run needs, 64 KiB every 50 ms (about
    // 1.25 MiB/s, a progress message per MiB): 39 jobs together take what a 400 Mbit/s line gives.
    // Qt Test may run this function more than once: the jobs are started the first time.
    if (!host_) {
        host_ = std::make_unique<TestFileHost>();
        QVERIFY2(host_->start(), qPrintable(host_->error()));
        host_->activate();
        quint32 seed = 1;
        for (const GameEntry &entry : builtin_catalogue().games) {
            for (const GameFile &file : get_game_files(entry))
                host_->serve(file_id(file),
                    TestFileHost::Response::pattern(seed++, qint64(4) << 30)
                        .with_chunk_size(64 << 10)
                        .with_chunk_delay(50));
        }
        for (const GameEntry &entry : builtin_catalogue().games)
            QVERIFY(window_->jobs().start(entry, JobAction::install));
    }
    const auto relay = connect(&window_->jobs(), &JobManager::job_progress, this,
        [this](const QString &, JobAction, const JobMessage &message) {
            if (message.kind == JobMessage::Kind::progress)
                ++jobs_sending_;
        });
    // Every job downloading before the clock starts.
    QTRY_VERIFY_WITH_TIMEOUT(jobs_sending_ >= 2 * 39, 60000);
    jobs_sending_ = 0;
    measure_sidebar_switch(switch_jobs_);
    disconnect(relay);
    // Still sending at the end, or the figure would be of a quieter window.
    QVERIFY2(jobs_sending_ > 0, "no progress during the measurement");
    int running = 0;
    for (const GameEntry &entry : builtin_catalogue().games)
        running += window_->jobs().running(entry.id) ? 1 : 0;
    QCOMPARE(running, 39);
#else
    QSKIP("built without the test file host");
#endif
}

void LibraryBench::cleanupTestCase()
{
    const double bare = median_ms(bare_);
    // A figure skipped, or a reference that was not taken, is said so: never "met" for a zero.
    const auto verdict = [](bool measured, bool met) { return !measured ? "not measured" : met ? "met" : "NOT met"; };
    const auto report = [this, bare, &verdict](const char *what, const std::vector<qint64> &samples, double goal) {
        const double ms = median_ms(samples);
        const double ratio = bare > 0 ? ms / bare : 0.0;
        if (goal <= 0) {
            std::printf("%-13s median %6.1f ms = %4.2f x bareRows (%.1f ms); no goal\n", what, ms, ratio, bare);
            return;
        }
        std::printf("%-13s median %6.1f ms = %4.2f x bareRows (%.1f ms); goal <= %.2f: %s\n", what, ms, ratio, bare,
            goal, verdict(!samples.empty() && !bare_.empty(), ratio <= goal));
    };
    report("pageBuild", page_, 1.0);
    report("keystroke", keystroke_, 0.25);
    report("pageFirstPaint5000", first_paint5000_, 1.5);
    report("keystroke5000", keystroke5000_, 1.0);
    report("updatesFirstPaint5000", updates_first_paint5000_, 0);
    // A frame over budget on one page of many is still a hitch: the worst counts.
    const auto frames = [&verdict](const char *what, const std::vector<qint64> &samples) {
        const double typical = median_ms(samples);
        const double worst = samples.empty() ? 0.0 : double(*std::max_element(samples.begin(), samples.end())) / 1e6;
        std::printf("%-13s median %6.1f ms, worst %.1f ms over %zu runs; goal <= 16.0 ms: %s\n", what, typical, worst,
            samples.size(), verdict(!samples.empty(), worst <= 16.0));
    };
    frames("longestFrame5000", longest_frame5000_);
    frames("scrollFrame5000", scroll_frame5000_);
    frames("repairStall", repair_stall_);
    const bool weighed = resident39_ > 0 && resident5000_ > 0;
    const double more = weighed ? double(resident5000_ - resident39_) / (1024.0 * 1024.0) : 0.0;
    std::printf("%-13s %.1f MiB more with 5,000 entries than with 39 (%.1f MiB); goal <= 30 MiB: %s\n", "memory5000",
        more, weighed ? double(resident39_) / (1024.0 * 1024.0) : 0.0, verdict(weighed, more <= 30.0));
    const double at_rest = median_ms(switch_);
    report("sidebarSwitch", switch_, 0);
    if (!switch_jobs_.empty()) {
        const double busy = median_ms(switch_jobs_);
        const double ratio = at_rest > 0 ? busy / at_rest : 0.0;
        std::printf("%-13s median %6.1f ms = %4.2f x sidebarSwitch at rest (%.1f ms); goal <= 2.00: %s\n",
            "switch+jobs", busy, ratio, at_rest, verdict(!switch_.empty(), ratio <= 2.0));
    }
    // The jobs end before the host that serves them.
    window_.reset();
#ifdef PREKLADY_BENCH_FILE_HOST
    host_.reset();
#endif
    steam_.reset();
}

QTEST_MAIN(LibraryBench)
#include "library_bench.moc"
