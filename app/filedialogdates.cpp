/*
 * Puts a proxy between a file dialog's model and its views that rewrites the size and date texts
 * with QLocale(), the program's default locale.
 */
#include "filedialogdates.h"

#include <QFileDialog>
#include <QFileSystemModel>
#include <QIdentityProxyModel>
#include <QLocale>

namespace {

class DefaultLocaleDetails : public QIdentityProxyModel
{
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex& index, int role) const override
    {
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        // Sorting, icons and other roles pass through untouched; only displayed text is replaced.
        if (role != Qt::DisplayRole || !files || !index.isValid())
            return QIdentityProxyModel::data(index, role);
        // The file model understands its own indexes only, so the proxy's index is mapped before
        // use.
        const QModelIndex source = mapToSource(index);
        // The file system model's columns: name, size, type, date modified.
        if (index.column() == 1 && !files->isDir(source))
            return QLocale().formattedDataSize(files->size(source));
        if (index.column() == 3)
            return QLocale().toString(files->lastModified(source), QLocale::ShortFormat);
        return QIdentityProxyModel::data(index, role);
    }
};

} // namespace

void showDatesInDefaultLocale(QFileDialog* dialog)
{
    // The dialog is the proxy's parent and so deletes it.
    dialog->setProxyModel(new DefaultLocaleDetails(dialog));
}
