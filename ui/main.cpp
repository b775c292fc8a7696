/*
 * Starts the program: the platform is chosen before QApplication is constructed, the default font
 * is set after it, and the event loop's result becomes the exit code.
 */
#include "platform/fonts.h"
#include "platform/savefile.h"
#include "platform/session.h"
#include "ui/program.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    kousuan::platform::keepRunningAtFileSizeLimit();
    kousuan::platform::choosePlatform();
    QApplication application(argc, argv);
    kousuan::platform::useUiFontByDefault();
    ProgramServices services;
    services.records.inDataFolder = true;
    Program program(std::move(services));
    program.show();
    return application.exec();
}
