#pragma once

#include <QIcon>
#include <QPixmap>

// The product emblem, drawn in code: a map pin over a road with a checkpoint flag.
QPixmap drawEmblem(const QSize& size);
QIcon windowIcon();
