#include "app/mainwindow.h"
#include "library/game_card.h"

void MainWindow::on_job_progress(const QString &, const QString &, const QString &) {}
void MainWindow::on_job_done(const QString &, const QString &, bool) {}
