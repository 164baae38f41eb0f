/*
 * Gathers the rows of all object kinds into one table and looks up both a kind's row and its
 * default data by the kind's number. The enum, the table and the alternatives of ObjectData must
 * therefore keep one order.
 */
#include "objectkinds.h"

namespace report {

// Each kind's row, in its own file.
const ObjectKindInfo& textKind();
const ObjectKindInfo& lineKind();
const ObjectKindInfo& rectKind();
const ObjectKindInfo& pictureKind();
const ObjectKindInfo& chartKind();
const ObjectKindInfo& crossTabKind();
const ObjectKindInfo& mapKind();

// The table: one row per kind, in ObjectKind order.
const std::array<const ObjectKindInfo*, kObjectKindCount>& objectKinds()
{
    static const std::array kinds = {
        &textKind(),  &lineKind(),     &rectKind(), &pictureKind(),
        &chartKind(), &crossTabKind(), &mapKind(),
    };
    // Checks the number of rows only; two rows swapped would still build.
    static_assert(std::tuple_size_v<decltype(kinds)> == kObjectKindCount, "every kind has its row");
    return kinds;
}

const ObjectKindInfo& kindInfo(ObjectKind kind)
{
    return *objectKinds()[std::size_t(kind)];
}

namespace {

template <std::size_t... I> ObjectData defaultDataAt(std::size_t index, std::index_sequence<I...>)
{
    // One lambda per alternative turns the run-time index into the compile-time one that
    // in_place_index needs: index 2 calls the lambda made for I = 2.
    static constexpr ObjectData (*make[])() = {
        [] { return ObjectData(std::in_place_index<I>); }...};
    return make[index]();
}

} // namespace

ObjectData defaultData(ObjectKind kind)
{
    return defaultDataAt(std::size_t(kind), std::make_index_sequence<kObjectKindCount>());
}

PreparedItem boxItem(const ReportObject& object)
{
    PreparedItem item;
    item.kind = PreparedItem::Kind::Rect;
    item.rectMm = object.rectMm;
    item.fill = object.fill;
    item.frame = object.frame;
    return item;
}

double renderFace(const ReportObject& object, ReportContext&, std::vector<PreparedItem>& items,
                  std::vector<ObjectCut>&)
{
    // The kind's own face() is what prints, at the object's set height.
    items.push_back(kindInfo(object).face(object));
    return object.rectMm.height();
}

} // namespace report
