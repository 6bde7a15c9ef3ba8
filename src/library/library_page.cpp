#include "app/mainwindow.h"
#include "library/library_page.h"

#include <QScrollArea>

QWidget *MainWindow::make_content()
{
    return new QScrollArea;
}
