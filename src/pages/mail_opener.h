#pragma once

#include <QUrl>

#include <functional>

class QObject;

// Starts the desktop's mail program on a mailto address, one file per system. `failed` runs on
// the interface thread, through `context`, when the desktop says soon after that no program
// could take the address; it may also never run.
void start_mail_program(const QUrl &url, QObject *context, std::function<void()> failed);
