#pragma once

#include <QSize>

class QWidget;

namespace report {

// Gives a top-level window that is about to be shown the size it wishes, within the
// available geometry of its screen (its parent's, else the active window's) together with
// its frame, and places it there, over its parent when it has one. A screen smaller than
// the wish maximises the window. The frame is that of a window already on the screen, or
// a guess before any has one.
void fitToScreen(QWidget* window, QSize wish);

} // namespace report
