#pragma once

#include "SearchFilterProxyModel.h"

// The rows of the variable list that fit the chosen item view (highlighted, labelled
// or all) and the text of the screen's filter field.
class SimulinkVariableFilterProxyModel : public SearchFilterProxyModel
{
    Q_OBJECT

public:
    enum FilterType {
        Important = 0,
        Normal = 1,
        AllSignals = 2,
    };
    Q_ENUM(FilterType)

    explicit SimulinkVariableFilterProxyModel(QObject *parent = nullptr);

    // "important", "normal", anything else: all.
    Q_INVOKABLE void setFilterType(const QString &filter);
    Q_INVOKABLE void setFilterType(SimulinkVariableFilterProxyModel::FilterType filter);
    FilterType filterType() const { return m_filterType; }
    // The rows whose path holds the text as the program's search fields read it.
    Q_INVOKABLE void setFilterText(const QString &typed);
    // The rows that fit the item view whatever the search, so that an empty list can
    // tell a search that matches nothing from a model without such variables.
    Q_INVOKABLE int countWithoutSearch() const;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;

private:
    bool fitsItemView(int sourceRow, const QModelIndex &sourceParent) const;

    FilterType m_filterType = Important;
};
