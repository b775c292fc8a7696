// Start-up: the worksheet window first (the main window, centred while it is
// created), then the game window, hidden and owned by the worksheet.
#include "core/random.h"
#include "ui/unit1.h"
#include "ui/unit2.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    kousuan::Random random(kousuan::monotonicClockLow32);

    TForm1 form1(random);
    auto* form2 = new TForm2(random, &form1); // deleted with the worksheet
    form1.setGameWindow(form2);
    form2->setCountSetting([&form1] { return form1.settings().count; });

    form1.show();
    return application.exec();
}
