#pragma once

#include <QList>
#include <QString>

#include <functional>

class QObject;

// Work under way that closing the program would drop, told by the parts of the program
// that the close question's own library cannot reach (the libraries above it, such
// as the log exports and downloads). A part adds a description of its work for as long
// as its owner lives. Main thread only.
namespace runningwork {

// One piece of work as the questions list it, and the serial number of the board it
// needs (empty when it needs none): disconnecting that board drops it too.
struct Work
{
    QString line;
    QString board;

    bool operator==(const Work &) const = default;
};

// What runs now; empty when nothing does. Asked each time a question is shown, so it
// tells the state of that moment.
using Description = std::function<QList<Work>()>;

// Asked until the owner goes or is removed.
void add(const QObject *owner, Description describe);
void remove(const QObject *owner);

// Every owner's work, in the order the owners were added.
QList<Work> all();

} // namespace runningwork
