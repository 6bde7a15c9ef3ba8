#include "app/mainwindow.h"
#include "pages/bug_report.h"

void MainWindow::show_bug_report() {}
