#pragma once

#include <QStringList>

#include <functional>

class QObject;

// Work under way that closing the program would drop, told by the parts of the program
// that the close question's own library cannot reach (the libraries above it, such
// as the log exports). A part adds a description of its work for as long as its owner
// lives. Main thread only.
namespace runningwork {

// One line per piece of work, as the close question lists it; empty when nothing runs.
using Description = std::function<QStringList()>;

// Asked until the owner goes or is removed.
void add(const QObject *owner, Description describe);
void remove(const QObject *owner);

// Every owner's lines, in the order the owners were added.
QStringList all();

} // namespace runningwork
