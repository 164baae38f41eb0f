#pragma once

#include <QString>
#include <Qt>

namespace report {

// A text: literal text mixed with [DataSet."Column"], [Variable], [Page#], [TotalPages#],
// [Line#], [Date], and aggregates such as [COUNT(MasterData1)], [SUM(<expression>)],
// [MIN(...)], [MAX(...)] over the data band.
struct TextData
{
    QString text;
    // Display format applied to numeric or date results, e.g. "%2.2f" or "dd.MM.yyyy"; empty =
    // as is.
    QString displayFormat;
    Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter;
    bool wordWrap = false;
    bool canGrow = false; // the object (and its band) grows to fit its text
    bool operator==(const TextData&) const = default;
};

} // namespace report
