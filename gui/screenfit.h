#pragma once

#include <QSize>

class QWidget;

// Keeps a top-level window, frame and title bar included, inside the available geometry of
// its screen (the screen less the desktop's panels): at every show, and once more when the
// window manager has framed it, as only then is the frame's size known. A window larger than
// that room is made smaller, below its minimum size if need be (a window whose content
// scrolls stays usable; any other is cut at the screen's edge instead of under it). A
// fixed-size window stays fixed-size, and comes back to the size it had at its first show on a
// screen with room for it.
// Call once, before the window is first shown.
void fitToScreen(QWidget* window);

// Gives a top-level window that is about to be shown the size it wishes, within the
// available geometry of its screen (its parent's, else the active window's) together with
// its frame, and places it there, over its parent when it has one. A screen smaller than
// the wish maximises the window. The frame is that of a window already on the screen, or
// a guess before any has one.
void openWithinScreen(QWidget* window, QSize wish);
