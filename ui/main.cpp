#include "platform/session.h"
#include "ui/program.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    kousuan::platform::choosePlatform();
    QApplication application(argc, argv);
    Program program;
    program.show();
    return application.exec();
}
