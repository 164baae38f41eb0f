#pragma once

#include <QVariant>

// True for a value held as a number (an integer or floating type), not a text that reads as one.
bool holdsNumber(const QVariant& value);
