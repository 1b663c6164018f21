#pragma once

#include <QSortFilterProxyModel>

// A list filtered by what the user typed in a search field (SearchPattern): the filter
// expression is matched against each row's filter text folded as SearchPattern folds
// the typed text, so that "cafe" finds "café" and composed and decomposed forms find
// each other.
class SearchFilterProxyModel : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;
};
