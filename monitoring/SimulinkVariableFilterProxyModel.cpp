/*
 * Filters the variable list twice: by item view (important, normal or all) and by the search
 * expression built from the typed text. filterAcceptsRow needs both to pass. countWithoutSearch
 * applies the view alone to the top-level rows.
 */
#include "SimulinkVariableFilterProxyModel.h"

#include "SearchPattern.h"
#include "SimulinkVariable.h"
#include "SimulinkVariableModel.h"

SimulinkVariableFilterProxyModel::SimulinkVariableFilterProxyModel(QObject *parent)
    : SearchFilterProxyModel(parent)
{
}

void SimulinkVariableFilterProxyModel::setFilterType(const QString &filter)
{
    // Any string other than the two known ones selects AllSignals.
    if (filter == QLatin1String("important"))
        setFilterType(Important);
    else if (filter == QLatin1String("normal"))
        setFilterType(Normal);
    else
        setFilterType(AllSignals);
}

void SimulinkVariableFilterProxyModel::setFilterType(FilterType filter)
{
    m_filterType = filter;
    // Runs filterAcceptsRow over every row again, so the view follows the new type.
    invalidateFilter();
}

void SimulinkVariableFilterProxyModel::setFilterText(const QString &typed)
{
    setFilterRegularExpression(SearchPattern::expression(typed));
}

int SimulinkVariableFilterProxyModel::countWithoutSearch() const
{
    if (!sourceModel())
        return 0;
    int count = 0;
    for (int row = 0, rows = sourceModel()->rowCount(); row < rows; ++row) {
        // Only top-level rows are counted, since the parent index is invalid.
        if (fitsItemView(row, {}))
            ++count;
    }
    return count;
}

bool SimulinkVariableFilterProxyModel::fitsItemView(int sourceRow, const QModelIndex &sourceParent) const
{
    const QModelIndex index = sourceModel()->index(sourceRow, 0, sourceParent);
    const auto *variable =
        sourceModel()->data(index, SimulinkVariableModel::VariableRole).value<SimulinkDataTypes::SimulinkVariable *>();
    // A row with no variable in VariableRole is hidden in every view.
    if (!variable)
        return false;
    // Normal hides generated names, Important keeps impSignal rows only, and AllSignals keeps
    // every row that has a variable.
    if (m_filterType == Normal && variable->generatedName())
        return false;
    if (m_filterType == Important && !variable->impSignal())
        return false;
    return true;
}

bool SimulinkVariableFilterProxyModel::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    return fitsItemView(sourceRow, sourceParent) && SearchFilterProxyModel::filterAcceptsRow(sourceRow, sourceParent);
}
