#include "pages/mail_opener.h"

#include <QDesktopServices>
#include <QObject>
#include <QTimer>

// The shell answers at once: no program registered for mailto is a failed open.
void start_mail_program(const QUrl &url, QObject *context, std::function<void()> failed)
{
    if (!QDesktopServices::openUrl(url) && failed)
        QTimer::singleShot(0, context, std::move(failed));
}
