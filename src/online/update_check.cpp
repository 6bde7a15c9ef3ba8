#include "app/mainwindow.h"

void MainWindow::check_for_updates() {}
