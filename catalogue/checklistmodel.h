#pragma once

#include "carsparams.h"

#include <QAbstractListModel>
#include <QHash>
#include <QString>
#include <vector>

// One item of a check list: a group header or a vehicle.
struct CheckListItem
{
    QString text;
    bool header = false;
    bool checked = false;
    // Vehicle items: the shared record. Never owned by the list.
    const TCarsParams* car = nullptr;
    // Header items: 1 = the next click checks the group, anything else unchecks it.
    int mark = 0;
};

// The item model behind the catalogue and the two selection lists. Headers are
// not checkable and carry HeaderRole; vehicles are user-checkable. A vehicle that another
// list holds (by device) carries that list's name as HeldByRole and a tooltip naming it.
//
// Changes to many rows go out as few signals (one range per change of check states, one per
// run of removed rows), so that lists of tens of thousands stay quick in their views.
class CheckListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Roles { HeaderRole = Qt::UserRole + 1, HeldByRole };

    explicit CheckListModel(QObject* parent = nullptr);

    int count() const { return static_cast<int>(m_items.size()); }
    const CheckListItem& item(int index) const { return m_items.at(static_cast<size_t>(index)); }

    void append(const CheckListItem& item);
    void insert(int index, const CheckListItem& item);
    // Inserts items before the row index as one block; nothing when items is empty.
    void insertItems(int index, const std::vector<CheckListItem>& items);
    void remove(int index);
    // Removes the rows whose flag is set (doomed has one flag per row): a signal per run of
    // neighbouring rows, or one reset when the rows lie scattered.
    void removeRows(const std::vector<bool>& doomed);
    void clear();
    void setChecked(int index, bool checked);
    // Sets the check state of the given vehicle rows, with one change signal for them all.
    void setChecked(const std::vector<int>& rows, bool checked);
    void setMark(int index, int mark);
    // Marks this list's vehicles that list holds with its name, kept up to date whenever
    // list changes; the first list named wins for a vehicle in two.
    void markVehiclesHeldBy(const CheckListModel& list, const QString& listName);

    static CheckListItem headerItem(const QString& groupName, int mark);
    static CheckListItem vehicleItem(const QString& text, const TCarsParams* car, bool checked);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    struct Holder
    {
        const CheckListModel* list = nullptr;
        QString name;
        // How many vehicle items of each device the list holds.
        QHash<int32_t, int> devices;
    };

    // Counts the vehicles of rows first..last of holder in (step 1) or out (step -1).
    void countHeld(Holder& holder, int first, int last, int step, std::vector<int32_t>& touched);
    // Settles which list holds each touched device and signals the rows that changed.
    void updateHeldBy(const std::vector<int32_t>& touched);
    Holder* holderOf(const CheckListModel* list);
    void rowsChanged();
    const std::vector<int>& rowsOfDevice(int32_t device);

    std::vector<CheckListItem> m_items;
    std::vector<Holder> m_holders;
    // The name of the list holding each device.
    QHash<int32_t, QString> m_heldBy;
    // This list's vehicle rows by device; built when first needed after a change of rows.
    QHash<int32_t, std::vector<int>> m_rowsByDevice;
    bool m_rowsByDeviceValid = false;
};
