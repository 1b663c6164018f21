#pragma once

#include <QByteArray>
#include <QString>

// Whole files for test fixtures.

// The file's bytes; empty when it cannot be read.
QByteArray readFile(const QString &path);

// Writes the file whole, making its folder first; false when any of it fails.
bool writeFile(const QString &path, const QByteArray &data);

// Files that are no regular files, made in the test's own folder, never the machine's
// /dev (a fault of the code under test would replace only what the test made).

// A device node at path that reads without end, as /dev/zero does (its numbers);
// writing to it loses what is written. Making one takes the right to (root, outside a
// user namespace): false with the reason otherwise, for the test to skip.
bool makeDeviceNode(const QString &path, QString *reason);

// A named pipe at path: opened, it waits for the other end.
bool makeNamedPipe(const QString &path);

// Whether a device node or a named pipe stands at path itself (a link is not
// followed): what a refused write must leave as it was.
bool isDeviceNode(const QString &path);
bool isNamedPipe(const QString &path);
