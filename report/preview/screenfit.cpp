/*
 * Sizes and places a window so that its frame as well as its contents fits the usable part of a
 * screen. The screen is picked first and the frame is then estimated on it, because the window
 * manager has yet to draw this window's own. The wish is cut to the room left, and the position
 * follows from the size really obtained.
 */
#include "screenfit.h"

#include <QApplication>
#include <QCursor>
#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace report {

namespace {

// Room for a title bar and borders while no window shows what the window manager draws.
const QMargins kFrameGuess(6, 34, 6, 6);

QMargins frameOf(const QWidget* window)
{
    const QRect outer = window->frameGeometry();
    const QRect inner = window->geometry();
    return QMargins(inner.left() - outer.left(), inner.top() - outer.top(),
                    outer.right() - inner.right(), outer.bottom() - inner.bottom());
}

QMargins expectedFrame(const QWidget* window, const QScreen* screen)
{
    for (const QWidget* other : QApplication::topLevelWidgets()) {
        if (other == window || !other->isVisible() || other->screen() != screen ||
            other->isFullScreen())
            continue;
        const QMargins frame = frameOf(other);
        // Four zero margins say nothing about the decoration here, so such a window is passed
        // over.
        if (!frame.isNull())
            return frame;
    }
    return kFrameGuess;
}

QScreen* screenFor(const QWidget* window)
{
    if (const QWidget* parent = window->parentWidget())
        return parent->window()->screen();
    if (const QWidget* active = QApplication::activeWindow())
        return active->screen();
    if (QScreen* underMouse = QGuiApplication::screenAt(QCursor::pos()))
        return underMouse;
    return QGuiApplication::primaryScreen();
}

} // namespace

void fitToScreen(QWidget* window, QSize wish)
{
    const QScreen* screen = screenFor(window);
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    const QMargins frame = expectedFrame(window, screen);
    // An available area of 1920 by 1040 with the guessed frame leaves 1908 by 1000.
    const QSize room = available.size().shrunkBy(frame);
    const QSize size = wish.boundedTo(room);
    window->resize(size);

    // The frame's top left: centred over the parent or the screen, then kept inside.
    const QSize outer = window->size().grownBy(frame);
    QPoint centre = available.center();
    if (const QWidget* parent = window->parentWidget(); parent && parent->window()->isVisible())
        centre = parent->window()->frameGeometry().center();
    const QPoint wanted = centre - QPoint(outer.width() / 2, outer.height() / 2);
    // QRect's right() is left + width - 1, hence the + 1. The max keeps the upper bound from
    // dropping below the lower one, which std::clamp does not allow; an oversized frame then
    // starts at the left or top edge.
    window->move(std::clamp(wanted.x(), available.left(),
                            std::max(available.left(), available.right() + 1 - outer.width())),
                 std::clamp(wanted.y(), available.top(),
                            std::max(available.top(), available.bottom() + 1 - outer.height())));

    if (size == wish)
        window->setWindowState(window->windowState() & ~Qt::WindowMaximized);
    else
        window->setWindowState(window->windowState() | Qt::WindowMaximized);
}

} // namespace report
