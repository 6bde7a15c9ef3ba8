#include "pages/mail_opener.h"

#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// xdg-open answers at once when no program takes the address; when one does, it often waits
// for that program, so an exit long after is no answer about the address any more.
constexpr int kAnswerMilliseconds = 5000;

} // namespace

void start_mail_program(const QUrl &url, QObject *context, std::function<void()> failed)
{
    const QString opener = QStandardPaths::findExecutable(u"xdg-open"_s);
    const QPointer<QObject> alive(context);
    auto report = std::make_shared<std::function<void()>>([alive, failed = std::move(failed)] {
        if (alive && failed)
            failed();
    });
    if (opener.isEmpty()) {
        QTimer::singleShot(0, context, [report] { (*report)(); });
        return;
    }
    // Without a parent and never killed: the mail program it starts outlives this window.
    auto *process = new QProcess;
    process->setProgram(opener);
    process->setArguments({ QString::fromLatin1(url.toEncoded()) });
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    auto answered = std::make_shared<bool>(false);
    QTimer::singleShot(kAnswerMilliseconds, process, [answered] { *answered = true; });
    QObject::connect(
        process, &QProcess::finished, process, [process, report, answered](int code, QProcess::ExitStatus status) {
            if (!*answered && (code != 0 || status != QProcess::NormalExit))
                (*report)();
            *answered = true;
            process->deleteLater();
        });
    QObject::connect(
        process, &QProcess::errorOccurred, process, [process, report, answered](QProcess::ProcessError error) {
            if (error != QProcess::FailedToStart)
                return;
            if (!*answered)
                (*report)();
            *answered = true;
            process->deleteLater();
        });
    process->start();
}
