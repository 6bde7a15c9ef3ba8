/*
 * Blocks removal through folder permissions and the effective user id, and supplies a Czech
 * locale, compiling one if needed. The blocker changes the permissions before it gives up root,
 * and its destructor takes root back before it restores them.
 */
#include "os_fixtures.h"

#include <QFile>
#include <QProcess>
#include <QtGlobal>

#include <clocale>
#include <locale>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

struct RemovalBlocker::State {
    QByteArray folder;
    bool switched = false;
};

RemovalBlocker::RemovalBlocker(const QString &folder, const QStringList &open_folders)
    : state_(std::make_unique<State>())
{
    // This must precede seteuid: only a folder's owner or root may change its mode.
    for (const QString &open : open_folders)
        ::chmod(QFile::encodeName(open).constData(), 0777);
    state_->folder = QFile::encodeName(folder);
    ::chmod(state_->folder.constData(), 0555);
    // Root ignores permissions, so a test that runs as root acts as "nobody" meanwhile.
    if (geteuid() != 0)
        return;
    const passwd *nobody = getpwnam("nobody");
    // Only the effective id changes. The real id stays root's, which lets the destructor switch
    // back.
    if (seteuid(nobody ? nobody->pw_uid : 65534) == 0)
        state_->switched = true;
}

RemovalBlocker::~RemovalBlocker()
{
    if (state_->switched && seteuid(0) != 0)
        qFatal("cannot return to root");
    ::chmod(state_->folder.constData(), 0755);
}

bool RemovalBlocker::effective() const
{
    // Any user but root is already bound by the permissions, so no switch is needed there.
    return state_->switched || geteuid() != 0;
}

bool use_czech_c_locale(const QTemporaryDir &scratch)
{
    if (!std::setlocale(LC_ALL, "cs_CZ.UTF-8")) {
        QProcess::execute(
            u"localedef"_s, { u"-i"_s, u"cs_CZ"_s, u"-f"_s, u"UTF-8"_s, scratch.filePath(u"cs_CZ.UTF-8"_s) });
        qputenv("LOCPATH", scratch.path().toUtf8());
        if (!std::setlocale(LC_ALL, "cs_CZ.UTF-8"))
            return false;
    }
    // The C++ library keeps a global locale of its own, so it is given the name the C library now
    // reports.
    std::locale::global(std::locale(std::setlocale(LC_ALL, nullptr)));
    return true;
}
