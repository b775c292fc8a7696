#include "platform/screen.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace kousuan::platform {

Size screenSize()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return {};
    const QRect whole = screen->geometry();
    return {whole.width(), whole.height()};
}

Point screenOrigin()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return {};
    const QPoint corner = screen->geometry().topLeft();
    return {corner.x(), corner.y()};
}

Size outerSize(const QWidget& window)
{
    const QRect frame = window.frameGeometry();
    return {frame.width(), frame.height()};
}

} // namespace kousuan::platform
