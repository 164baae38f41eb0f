#pragma once

#include <QApplication>
#include <QMouseEvent>
#include <QtTest>

// Input as a user gives it, for the designer's window tests.

// Types into the widget with the focus; QTest::keyClicks() knows only ASCII keys.
inline void typeIntoFocus(const QString& text)
{
    for (const QChar c : text) {
        if (c.unicode() < 128)
            QTest::keyClick(QApplication::focusWidget(), c.toLatin1());
        else
            QTest::sendKeyEvent(QTest::Click, QApplication::focusWidget(), Qt::Key_unknown,
                                QString(c), Qt::NoModifier);
    }
}

// Presses the left button, moves there in two steps with it held (with moveModifiers
// added) and lets go.
inline void dragMouse(QWidget* widget, QPoint press, QPoint release,
                      Qt::KeyboardModifiers modifiers = {},
                      Qt::KeyboardModifiers moveModifiers = {})
{
    QTest::mousePress(widget, Qt::LeftButton, modifiers, press);
    for (const QPoint& to : {(press + release) / 2, release}) {
        QMouseEvent move(QEvent::MouseMove, to, widget->mapToGlobal(to), Qt::NoButton,
                         Qt::LeftButton, modifiers | moveModifiers);
        QApplication::sendEvent(widget, &move);
    }
    QTest::mouseRelease(widget, Qt::LeftButton, modifiers | moveModifiers, release);
}
