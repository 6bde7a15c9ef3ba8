#include "app/mainwindow.h"

#include <QFrame>

QFrame *MainWindow::make_detail_panel()
{
    auto *panel = new QFrame;
    panel->setFixedWidth(240);
    _detail_layout = new QVBoxLayout(panel);
    return panel;
}

void MainWindow::_show_detail_placeholder() {}
void MainWindow::show_game_detail(const GameEntry &) {}
