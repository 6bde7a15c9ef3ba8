#include "app/mainwindow.h"

#include <QScrollArea>

QWidget *MainWindow::make_log_page()
{
    return new QScrollArea;
}
