#pragma once

#include <QHash>
#include <QList>
#include <QMultiHash>
#include <QString>

class OstDeviceLogEntry;
class QObject;

// The listed logs of a board by their name on the board. A board lists thousands of
// logs, and every download, removal and listing looks its logs up by name: a look-up
// costs what the name costs, not a pass over the list. The owner keeps it as rows come
// and go and as it renames them.
class LogNameIndex
{
public:
    // Under the entry's name now.
    void add(OstDeviceLogEntry *entry);
    // Under the name it was added or last renamed with.
    void remove(const QObject *entry);
    // The entry took another name since it was added.
    void rename(OstDeviceLogEntry *entry);
    qsizetype count(const QString &name) const { return m_byName.count(name); }
    // The entry of that name where it is the only one.
    OstDeviceLogEntry *only(const QString &name) const { return m_byName.value(name); }
    // The entries indexed under that name, in no order.
    QList<OstDeviceLogEntry *> named(const QString &name) const { return m_byName.values(name); }
    bool contains(const QString &name) const { return m_byName.contains(name); }

private:
    QMultiHash<QString, OstDeviceLogEntry *> m_byName;
    QHash<const QObject *, QString> m_nameOf;
};
