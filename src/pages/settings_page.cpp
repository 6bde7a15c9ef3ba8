#include "app/mainwindow.h"

#include <QScrollArea>

QWidget *MainWindow::make_settings_page()
{
    return new QScrollArea;
}

QString MainWindow::_get_cache_size()
{
    return QStringLiteral("0 B");
}
