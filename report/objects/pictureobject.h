#pragma once

#include <QImage>

namespace report {

// A picture, drawn with its proportions kept, centred in the rectangle.
struct PictureData
{
    QImage picture;
    bool operator==(const PictureData&) const = default;
};

} // namespace report
