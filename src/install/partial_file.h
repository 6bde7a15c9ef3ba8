#pragma once

#include "install/core/download_digest.h"
#include "install/core/job.h"
#include "platform/file_ops.h"

#include <QFile>
#include <QRandomGenerator>
#include <QString>

#include <algorithm>
#include <filesystem>
#include <string>

namespace net {

inline QString path_text(const std::filesystem::path &path)
{
    const std::u8string text = path.u8string();
    return QString::fromUtf8(reinterpret_cast<const char *>(text.data()), qsizetype(text.size()));
}

inline std::string path_utf8(const std::filesystem::path &path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// Why a file of the download failed, in Czech: the toolkit's own texts are English ("Unknown
// error" among them). A full disk is the toolkit's resource error.
inline std::string file_error_text(const QFileDevice &file)
{
    switch (file.error()) {
    case QFileDevice::ResourceError:
        return "na disku není dost místa";
    case QFileDevice::PermissionsError:
        return "přístup odepřen";
    case QFileDevice::OpenError:
        return "soubor nelze vytvořit";
    case QFileDevice::WriteError:
        return "zápis na disk selhal";
    case QFileDevice::ResizeError:
        return "velikost souboru nelze změnit";
    case QFileDevice::PositionError:
        return "v souboru nelze přejít na začátek";
    default:
        return "neznámá chyba souboru";
    }
}

// The file a download writes: a new one of its own beside the cache name, made exclusively (an
// existing name, a link included, is never opened), renamed to the cache name once complete
// and removed otherwise. Every byte of the download reaches the disk through append(), which
// also feeds the file's SHA-256 for the install record: the digest follows the file across
// resumed parts and starts again with it.
class PartialFile final
{
public:
    explicit PartialFile(std::filesystem::path dest)
        : dest_(std::move(dest))
    { }
    ~PartialFile() { discard(); }
    PartialFile(const PartialFile &) = delete;
    PartialFile &operator=(const PartialFile &) = delete;

    bool create()
    {
        for (int tries = 0; tries < 16; ++tries) {
            path_ = install_job::partial_download_path(dest_, QRandomGenerator::system()->generate64());
            file_.setFileName(path_text(path_));
            if (file_.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered,
                    QFileDevice::ReadOwner | QFileDevice::WriteOwner))
                return true;
            std::error_code ignored;
            if (!std::filesystem::exists(std::filesystem::symlink_status(path_, ignored)))
                break; // not a name clash
        }
        error_ = "Nelze vytvořit soubor " + path_utf8(path_) + " (" + file_error_text(file_) + ").";
        path_.clear();
        return false;
    }

    bool append(const char *data, qint64 length)
    {
        // A piece goes to the file in a few smaller writes: measured here, the kernel copies a
        // single 1 MiB write several times slower than the same bytes in 256 KiB writes.
        constexpr qint64 kWriteSize = 256 * 1024;
        for (qint64 done = 0; done < length;) {
            const qint64 n = std::min(kWriteSize, length - done);
            if (file_.write(data + done, n) != n)
                return write_failed();
            done += n;
        }
        size_ += length;
        digest_.add(data, static_cast<std::size_t>(length));
        return true;
    }

    // Back to an empty file, for a download that starts again from its first byte.
    bool restart()
    {
        if (!file_.resize(0) || !file_.seek(0))
            return write_failed();
        size_ = 0;
        digest_.restart();
        return true;
    }

    qint64 size() const { return size_; }
    const std::string &error() const { return error_; }
    // The SHA-256 of the whole file as written.
    std::string digest() { return digest_.finish(); }

    // The file reaches the disk before its name does: the job may place this very file in the
    // game.
    bool commit()
    {
        file_.close();
        std::error_code error;
        if (!platform::sync_file(path_, error)) {
            error_ = "Nelze uložit stažený soubor " + path_utf8(dest_) + ": " + platform::describe_error(error) + ".";
            return false;
        }
        platform::rename_durably(path_, dest_, error);
        if (error) {
            error_ = "Nelze uložit stažený soubor " + path_utf8(dest_) + ": " + platform::describe_error(error) + ".";
            return false;
        }
        path_.clear();
        return true;
    }

    void discard()
    {
        file_.close();
        if (path_.empty())
            return;
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
        path_.clear();
    }

private:
    bool write_failed()
    {
        // The toolkit often names no cause at all for a full disk; the disk itself tells.
        std::error_code unknown;
        const auto space = std::filesystem::space(dest_.parent_path(), unknown);
        const std::string cause = !unknown && space.available < std::uintmax_t(256 * 1024) ? "na disku není dost místa"
                                                                                           : file_error_text(file_);
        error_ = "Nelze zapsat soubor " + path_utf8(dest_) + " (" + cause + ").";
        return false;
    }

    const std::filesystem::path dest_;
    std::filesystem::path path_;
    QFile file_;
    qint64 size_ = 0;
    install_job::DownloadDigest digest_;
    std::string error_;
};

} // namespace net
