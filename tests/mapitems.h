#pragma once

// The symbols a laid-out map shows, read back from its items as a reader sees them: a marker
// is a disc with its row's number in it, a cluster a filled square with the count of its
// places in it. The samples in the map's legend are not symbols.

#include "preparedreport.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace mapitems {

struct MapSymbol
{
    QRectF rectMm;
    bool cluster = false;
    int value = 0; // a marker's number, a cluster's count; 0 when none is written in it
    int instance = -1;
};

inline bool sameInstance(const report::PreparedItem& item, int instance)
{
    return instance < 0 || item.bandInstance == instance;
}

// The legend: the framed box with a see-through ground.
inline std::vector<report::PreparedItem> legendBoxes(const report::PreparedPage& page,
                                                     int instance = -1)
{
    std::vector<report::PreparedItem> boxes;
    for (const report::PreparedItem& item : page.items)
        if (item.kind == report::PreparedItem::Kind::Rect && sameInstance(item, instance) &&
            item.frame.any() && item.fill.isValid() && item.fill.alpha() < 255)
            boxes.push_back(item);
    return boxes;
}

inline std::vector<MapSymbol> mapSymbols(const report::PreparedPage& page, int instance = -1)
{
    using Kind = report::PreparedItem::Kind;
    const auto legends = legendBoxes(page, instance);
    const auto inLegend = [&](const report::PreparedItem& item) {
        for (const report::PreparedItem& legend : legends)
            if (legend.bandInstance == item.bandInstance && legend.rectMm.contains(item.rectMm))
                return true;
        return false;
    };
    static const QRegularExpression digits(QStringLiteral("^\\d+$"));
    std::vector<MapSymbol> symbols;
    for (const report::PreparedItem& item : page.items) {
        if (!sameInstance(item, instance) || inLegend(item))
            continue;
        const bool marker = item.kind == Kind::Ellipse;
        const bool cluster = item.kind == Kind::Rect && item.fill.isValid() &&
                             item.fill.alpha() == 255 && item.frame.any() &&
                             item.frame.color == QColor(Qt::white);
        if (!marker && !cluster)
            continue;
        MapSymbol symbol{item.rectMm, cluster, 0, item.bandInstance};
        for (const report::PreparedItem& text : page.items)
            if (text.kind == Kind::Text && text.bandInstance == item.bandInstance &&
                digits.match(text.text).hasMatch() &&
                std::abs(text.rectMm.center().x() - item.rectMm.center().x()) < 1e-6 &&
                std::abs(text.rectMm.center().y() - item.rectMm.center().y()) < 1e-6)
                symbol.value = text.text.toInt();
        symbols.push_back(symbol);
    }
    return symbols;
}

// The labels beside the symbols: the texts with a see-through ground outside the legend (a
// tile server's attribution, when there is one, looks the same).
inline std::vector<QRectF> mapLabels(const report::PreparedPage& page, int instance = -1)
{
    const auto legends = legendBoxes(page, instance);
    std::vector<QRectF> labels;
    for (const report::PreparedItem& item : page.items) {
        if (item.kind != report::PreparedItem::Kind::Text || !sameInstance(item, instance) ||
            !item.fill.isValid())
            continue;
        const bool inLegend =
            std::any_of(legends.begin(), legends.end(), [&](const report::PreparedItem& legend) {
                return legend.rectMm.contains(item.rectMm);
            });
        if (!inLegend)
            labels.push_back(item.rectMm);
    }
    return labels;
}

// How many places the symbols stand for.
inline int placesShown(const std::vector<MapSymbol>& symbols)
{
    int places = 0;
    for (const MapSymbol& symbol : symbols)
        places += symbol.cluster ? symbol.value : 1;
    return places;
}

} // namespace mapitems
