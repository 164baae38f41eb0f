#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>

class QWidget;

// Keeps a top-level window, frame and title bar included, inside the available geometry of
// its screen (the screen less the desktop's panels): at every show, and once more when the
// window manager has framed it, as only then is the frame's size known. A window larger than
// that room is made smaller, below its minimum size if need be (a window whose content
// scrolls stays usable; any other is cut at the screen's edge instead of under it), and comes
// back to its own size on a screen with room for it. A fixed-size window stays fixed-size.
// Call once, before the window is first shown.
void fitToScreen(QWidget* window);

// Where a window goes: the frame rectangle of a window wanting size within frame margins,
// centred where centre was and moved inside available; its size is size bounded by
// available less the margins.
QRect fittedFrame(QSize size, const QMargins& frame, QPoint centre, const QRect& available);
