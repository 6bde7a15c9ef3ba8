#include "app/mainwindow.h"

#include <QScrollArea>

QWidget *MainWindow::make_news_page()
{
    return new QScrollArea;
}

void MainWindow::_fetch_changelog() {}
void MainWindow::_render_changelog(const QJsonValue &) {}
