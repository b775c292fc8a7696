#include "ui/program.h"

#include <QGuiApplication>
#include <QIcon>

Program::Program(kousuan::Random::Clock clock)
    : random(std::move(clock)), form1(random), form2(new TForm2(random, &form1))
{
    QIcon icon;
    for (int size : {16, 24, 32, 48, 256})
        icon.addFile(QStringLiteral(":/icons/kousuan-%1.png").arg(size), QSize(size, size));
    QGuiApplication::setWindowIcon(icon);
    // Lets docks and Wayland compositors match the windows to the menu entry.
    QGuiApplication::setDesktopFileName(QStringLiteral("io.github.kousuan.kousuan"));

    form1.setGameWindow(form2);
    form2->setCountSetting([this] { return form1.settings().count; });
}
