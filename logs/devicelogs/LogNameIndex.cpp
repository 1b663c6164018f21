/*
 * Keeps two maps in step: names to entries, where one name may hold several entries, and each
 * entry to the name it was indexed under, so removal still finds an entry whose name has since
 * changed.
 */
#include "LogNameIndex.h"

#include "OstDeviceLogEntry.h"

void LogNameIndex::add(OstDeviceLogEntry *entry)
{
    if (!entry || m_nameOf.contains(entry))
        return;
    const QString name = entry->logFileName();
    m_nameOf.insert(entry, name);
    m_byName.insert(name, entry);
}

void LogNameIndex::remove(const QObject *entry)
{
    const auto indexed = m_nameOf.constFind(entry);
    if (indexed == m_nameOf.cend())
        return;
    // Erases only this entry's pair; other entries under the same name stay.
    for (auto it = m_byName.find(*indexed); it != m_byName.end() && it.key() == *indexed; ++it) {
        if (static_cast<const QObject *>(it.value()) == entry) {
            m_byName.erase(it);
            break;
        }
    }
    m_nameOf.erase(indexed);
}

void LogNameIndex::rename(OstDeviceLogEntry *entry)
{
    const auto indexed = m_nameOf.constFind(entry);
    // An entry not yet added stays unindexed.
    if (indexed == m_nameOf.cend() || *indexed == entry->logFileName())
        return;
    remove(entry);
    add(entry);
}
