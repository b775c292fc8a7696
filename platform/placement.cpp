#include "platform/placement.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace kousuan::platform {

namespace {

// Centres its window when the window's own Show handling has run: a message
// box works out its size there. The event is handed to the window first, then
// the window is placed, and the event counts as handled, so the window maps
// at its place without a jump.
class ShowCentrer : public QObject {
public:
    ShowCentrer(QWidget& window, Placement& placement) : QObject(&window), placement_(placement)
    {
        window.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Show || event->spontaneous() || handing_)
            return false;
        auto& window = *static_cast<QWidget*>(watched);
        handing_ = true;
        static_cast<QObject&>(window).event(event);
        handing_ = false;
        placement_.centre(window);
        return true;
    }

private:
    Placement& placement_;
    bool handing_ = false;
};

} // namespace

Size Placement::screenSize() const
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return {};
    const QRect whole = screen->geometry();
    return {whole.width(), whole.height()};
}

Point Placement::screenOrigin() const
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return {};
    const QPoint corner = screen->geometry().topLeft();
    return {corner.x(), corner.y()};
}

FrameExtents Placement::frame(const QWidget& window)
{
    if (handles(window))
        return nativeFrame(window);
    const QRect outer = window.frameGeometry(), inner = window.geometry();
    return {inner.left() - outer.left(), outer.right() - inner.right(), inner.top() - outer.top(),
            outer.bottom() - inner.bottom()};
}

void Placement::place(QWidget& window, Point outerTopLeft, Size client)
{
    if (handles(window))
        nativePlace(window, outerTopLeft, client);
    else
        window.move(outerTopLeft.x, outerTopLeft.y); // moves the frame, where Qt knows of one
}

void Placement::show(QWidget& window)
{
    if (handles(window))
        nativeShow(window);
    else
        window.show();
}

Size Placement::outerSize(const QWidget& window)
{
    const FrameExtents f = frame(window);
    return {window.width() + f.left + f.right, window.height() + f.top + f.bottom};
}

void Placement::centre(QWidget& window)
{
    centre(window, {window.width(), window.height()});
}

void Placement::centre(QWidget& window, Size client)
{
    const FrameExtents f = frame(window);
    const Point at = CenterOnScreen(screenSize(), {client.width + f.left + f.right, client.height + f.top + f.bottom});
    const Point origin = screenOrigin();
    place(window, {origin.x + at.x, origin.y + at.y}, client);
}

void Placement::centreWhenShown(QWidget& window)
{
    new ShowCentrer(window, *this);
}

} // namespace kousuan::platform
