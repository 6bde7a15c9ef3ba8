#include "app/app_setup.h"
#include "app/mainwindow.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    setup_application(app);
    MainWindow window;
    window.show();
    return QApplication::exec();
}
