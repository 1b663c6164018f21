/*
 * Accepts a row when the filter expression matches its filter-role text in the key column, or in
 * any column when the key column is negative; an empty pattern or no source model accepts every
 * row.
 */
#include "SearchFilterProxyModel.h"

#include "SearchPattern.h"

bool SearchFilterProxyModel::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    const QRegularExpression expression = filterRegularExpression();
    if (expression.pattern().isEmpty() || !sourceModel())
        return true;
    const auto matches = [&](int column) {
        const QModelIndex index = sourceModel()->index(sourceRow, column, sourceParent);
        return SearchPattern::matches(expression, sourceModel()->data(index, filterRole()).toString());
    };
    if (filterKeyColumn() >= 0)
        return matches(filterKeyColumn());
    for (int column = 0, columns = sourceModel()->columnCount(sourceParent); column < columns; ++column) {
        if (matches(column))
            return true;
    }
    return false;
}
