#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantMap>

// A place a user names in a file dialog, taken as the user means it: a typed name or
// folder relative to the folder the dialog shows, "~" as the home folder, ".." as the
// shown folder's parent. And the folder a dialog opens in: a remembered folder only
// while it is there.
class TypedLocation : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // The absolute, clean path text names, seen from shownFolder; empty for no text.
    static QString pathFrom(const QString &shownFolder, const QString &text, const QString &home);

    // What text names, seen from the folder shown: "url" (a local file URL), "folder"
    // (a folder that is there), "file" (a file that is there); an empty "url" for no
    // text.
    Q_INVOKABLE QVariantMap resolve(const QUrl &shownFolder, const QString &text) const;

    // The folder to open in: remembered while it is a folder, else the home folder.
    Q_INVOKABLE QUrl folderToOpen(const QUrl &remembered) const;
};
