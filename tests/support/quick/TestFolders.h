#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>

// Folders and files of a QML test's own, for screens that open files: a relative
// path lies under the run's temporary folder, one that starts with "~/" under the
// run's home. The process's working folder can be one of them, so that a test can
// hold another file of the same name where the program was started.
class TestFolders : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    Q_INVOKABLE static QString path(const QString &relative);
    Q_INVOKABLE static QUrl url(const QString &relative) { return QUrl::fromLocalFile(path(relative)); }
    Q_INVOKABLE static QUrl home();
    // Makes the folder and those above it; its URL.
    Q_INVOKABLE static QUrl folder(const QString &relative);
    // Writes the file (and its folders); its URL, empty when it could not be written.
    Q_INVOKABLE static QUrl file(const QString &relative, const QByteArray &content);
    // Makes count empty files named file00000.ext, file00001.ext, … in the folder (and
    // the folder); whether all were made.
    Q_INVOKABLE static bool emptyFiles(const QString &relative, int count, const QString &extension);
    // Copies a file there (and makes its folders); its URL, empty when it failed.
    Q_INVOKABLE static QUrl copy(const QUrl &from, const QString &relative);
    // Removes a file or a folder with everything in it.
    Q_INVOKABLE static bool remove(const QString &relative);
    // Makes the folder the process's working folder.
    Q_INVOKABLE static bool enter(const QString &relative);
};
