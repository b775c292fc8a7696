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

Size outerSize(const QWidget& window)
{
    const QRect frame = window.frameGeometry();
    return {frame.width(), frame.height()};
}

} // namespace kousuan::platform
