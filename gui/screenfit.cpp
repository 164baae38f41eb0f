#include "screenfit.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QScreen>
#include <QStyle>
#include <QWidget>
#include <algorithm>
#include <optional>

namespace {

// The frame of the last window seen framed: the best guess for a window not framed yet.
std::optional<QMargins> g_seenFrame;

QMargins frameMargins(const QWidget* window)
{
    const QRect frame = window->frameGeometry();
    const QRect inner = window->geometry();
    return {inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
            frame.bottom() - inner.bottom()};
}

// The frame of a window wanting size within frame margins, centred where centre was and moved
// inside available; its size is size bounded by available less the margins.
QRect fittedFrame(QSize size, const QMargins& frame, QPoint centre, const QRect& available)
{
    const QSize room = available.size().shrunkBy(frame);
    QRect result(QPoint(), size.boundedTo(room).grownBy(frame));
    result.moveCenter(centre);
    result.moveLeft(
        qBound(available.left(), result.left(), available.right() - result.width() + 1));
    result.moveTop(qBound(available.top(), result.top(), available.bottom() - result.height() + 1));
    return result;
}

class ScreenFitter : public QObject
{
public:
    explicit ScreenFitter(QWidget* window) : QObject(window), m_window(window)
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (m_fitting)
            return false;
        switch (event->type()) {
        case QEvent::Show:
            m_framed = framed();
            fit();
            break;
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Paint:
        case QEvent::WindowActivate:
            // The window manager has put its frame around the window (it may leave the
            // window where it was, so that nothing but the frame tells).
            if (m_window->isVisible() && !m_framed && framed()) {
                m_framed = true;
                fit();
            }
            break;
        default:
            break;
        }
        return false;
    }

private:
    // While the window manager builds the frame, it may be seen smaller than the window.
    bool framed() const
    {
        const QMargins margins = frameMargins(m_window);
        return !margins.isNull() && margins.left() >= 0 && margins.top() >= 0 &&
               margins.right() >= 0 && margins.bottom() >= 0;
    }

    void fit()
    {
        const QScreen* screen = m_window->screen();
        if (!screen)
            return;
        m_fitting = true;
        if (!m_ownSize.isValid())
            m_ownSize = m_window->size();
        const bool fixed = m_window->minimumSize() == m_window->maximumSize();
        QMargins margins = frameMargins(m_window);
        if (m_framed)
            g_seenFrame = margins;
        else if (m_window->windowFlags() & Qt::FramelessWindowHint)
            margins = {};
        else if (g_seenFrame)
            margins = *g_seenFrame;
        else {
            const int title = m_window->style()->pixelMetric(QStyle::PM_TitleBarHeight);
            margins = {4, title + 4, 4, 4};
        }
        const QRect frame =
            fittedFrame(fixed ? m_ownSize : m_window->size(), margins,
                        m_window->frameGeometry().center(), screen->availableGeometry());
        const QSize size = frame.size().shrunkBy(margins);
        if (fixed) {
            m_window->setFixedSize(size);
        } else {
            m_window->setMinimumSize(m_window->minimumSize().boundedTo(size));
            m_window->resize(size);
        }
        // A window's position is that of its frame once the frame is known, and that of the
        // window itself before.
        const QPoint framePart = m_window->geometry().topLeft() - m_window->pos();
        m_window->move(frame.topLeft() + QPoint(margins.left(), margins.top()) - framePart);
        m_fitting = false;
    }

    QWidget* m_window;
    // The size a fixed-size window has where there is room for it.
    QSize m_ownSize;
    bool m_framed = false;
    bool m_fitting = false;
};

} // namespace

void fitToScreen(QWidget* window)
{
    new ScreenFitter(window);
}

namespace {

// Room for a title bar and borders while no window shows what the window manager draws.
const QMargins kFrameGuess(6, 34, 6, 6);

QMargins expectedFrame(const QWidget* window, const QScreen* screen)
{
    for (const QWidget* other : QApplication::topLevelWidgets()) {
        if (other == window || !other->isVisible() || other->screen() != screen ||
            other->isFullScreen())
            continue;
        const QMargins frame = frameMargins(other);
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

void openWithinScreen(QWidget* window, QSize wish)
{
    const QScreen* screen = screenFor(window);
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    const QMargins frame = expectedFrame(window, screen);
    const QSize room = available.size().shrunkBy(frame);
    const QSize size = wish.boundedTo(room);
    window->resize(size);

    // The frame's top left: centred over the parent or the screen, then kept inside.
    const QSize outer = window->size().grownBy(frame);
    QPoint centre = available.center();
    if (const QWidget* parent = window->parentWidget(); parent && parent->window()->isVisible())
        centre = parent->window()->frameGeometry().center();
    const QPoint wanted = centre - QPoint(outer.width() / 2, outer.height() / 2);
    window->move(std::clamp(wanted.x(), available.left(),
                            std::max(available.left(), available.right() + 1 - outer.width())),
                 std::clamp(wanted.y(), available.top(),
                            std::max(available.top(), available.bottom() + 1 - outer.height())));

    if (size == wish)
        window->setWindowState(window->windowState() & ~Qt::WindowMaximized);
    else
        window->setWindowState(window->windowState() | Qt::WindowMaximized);
}
