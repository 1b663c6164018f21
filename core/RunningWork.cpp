/*
 * Keeps one list of owners and their descriptions for the whole process; all() asks each live
 * owner's description, in list order.
 */
#include "RunningWork.h"

#include <QObject>
#include <QPointer>

#include <utility>
#include <vector>

namespace runningwork {

namespace {

struct Source
{
    // The raw pointer still compares after the owner is destroyed and the QPointer has gone null,
    // so remove() matches on it.
    const QObject *key;
    QPointer<const QObject> owner;
    Description describe;
};

std::vector<Source> &sources()
{
    static std::vector<Source> list;
    return list;
}

} // namespace

void add(const QObject *owner, Description describe)
{
    if (!owner || !describe)
        return;
    // Adding an owner again replaces its earlier description and moves it to the end of the order.
    remove(owner);
    sources().push_back({owner, owner, std::move(describe)});
}

void remove(const QObject *owner)
{
    // Every removal also sweeps out the entries whose owner is gone.
    std::erase_if(sources(), [owner](const Source &source) { return source.key == owner || !source.owner; });
}

QList<Work> all()
{
    QList<Work> work;
    for (const Source &source : sources())
        if (source.owner)
            work << source.describe();
    return work;
}

} // namespace runningwork
