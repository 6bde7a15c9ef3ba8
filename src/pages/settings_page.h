#pragma once

#include <QDateTime>
#include <QScrollArea>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

// A byte count as the settings page shows it: one decimal digit after a comma whatever the
// locale, a non-breaking space, and the largest unit up to "TB" under which the value stays
// below 1024 ("1,5 KB", "1024,0 KB", "2048,0 TB"). Halfway values go to the even digit.
QString format_size(std::uint64_t bytes);

// The download cache's size as the settings page shows it; "0 B" without a cache folder.
QString cache_size_text();

// The settings page: the Steam path for this run and the download cache.
class SettingsPage final : public QScrollArea
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SettingsPage)

public:
    // `steam_path` is the path saved earlier in this run. The cache's size shows as "…" until
    // show_cache_size gives it.
    explicit SettingsPage(const QString &steam_path, QWidget *parent = nullptr);

    // Finds out, away from the interface thread, how many of the catalogue's games a library
    // holds, given the folder the user named, and answers on the page's thread while the page
    // is there: nothing when it is no Steam library.
    using LibraryAnswer = std::function<void(std::optional<int> games)>;
    using LibraryCheck = std::function<void(const QString &path, LibraryAnswer answer)>;
    void set_library_check(LibraryCheck check) { library_check_ = std::move(check); }

    // "Uložit": the trimmed path, when it names a Steam library (or is empty), becomes one more
    // place where games are looked for, and the path the page starts with from now on; the
    // page says what it found there. A folder that is no library is refused with a word. The
    // buttons wait while the folder is looked at.
    void save_path();
    // "📁 Vybrat…": a folder picked puts its path in the field and saves it.
    void pick_path();
    // "Vymazat cache": asks for the download cache to be removed, as much of it as can be; the
    // button waits for the size that follows.
    void clear_cache();
    // The cache's size as cache_size_text gives it, measured or left after a clearing.
    void show_cache_size(const QString &size);
    // The time of the catalogue's last successful check (invalid: none yet in this run).
    void show_catalogue_check(const QDateTime &when);
    // The warning of a catalogue past its expiry; hidden when empty.
    void show_catalogue_expiry(const QString &warning);
    // Why the catalogue could not be saved in the state folder; hidden when empty.
    void show_catalogue_save_error(const QString &error);

signals:
    void steam_path_saved(const QString &path);
    // "⟳ Obnovit katalog".
    void catalogue_refresh_requested();
    // The cache is to be removed, then measured again for show_cache_size.
    void cache_clear_requested();

private:
    void keep_path(const QString &path, const QString &said);
    void show_path_result(const QString &text);

    LibraryCheck library_check_;
    QLineEdit *path_field_ = nullptr;
    QLabel *path_result_ = nullptr;
    QPushButton *pick_button_ = nullptr;
    QPushButton *save_button_ = nullptr;
    QLabel *size_label_ = nullptr;
    QPushButton *clear_button_ = nullptr;
    QLabel *catalogue_label_ = nullptr;
    QLabel *expiry_label_ = nullptr;
    QLabel *save_error_label_ = nullptr;
};
