#include "ui/program.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    Program program;
    program.form1.show();
    return application.exec();
}
