#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantMap>

// A place a user names in a file dialog, taken as the user means it: a typed name or
// folder relative to the folder the dialog shows, "~" as the home folder, ".." as the
// shown folder's parent, a "file:" URL (percent escapes decoded, a relative one also
// read in the folder shown). Whatever the spelling, what comes out is a whole path, never
// one the program would read against the folder it was started in. And the folder a
// dialog opens in: a remembered folder only while it is there.
class TypedLocation : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    struct Named
    {
        // The absolute, clean path; empty when nothing, or something refused, was named.
        QString path;
        // Why the text names no file of this computer; empty when it does.
        QString refusal;
        // The text names a folder as well, not only a name in the folder shown.
        bool whole = false;
    };

    // What text names, seen from shownFolder (an absolute path).
    static Named name(const QString &shownFolder, const QString &text, const QString &home);

    // The absolute, clean path text names, seen from shownFolder; empty for no text and
    // for a text that names no place of this computer.
    static QString pathFrom(const QString &shownFolder, const QString &text, const QString &home);

    // What text names, seen from the folder shown: "url" (a local file URL), "folder"
    // (a folder that is there), "file" (a file that is there), "typedWhole" (the text
    // names a folder too, not only a name in the folder shown) and "refusal" (why it
    // names nothing here); an empty "url" for no text or a refusal.
    Q_INVOKABLE QVariantMap resolve(const QUrl &shownFolder, const QString &text) const;

    // Whether a dialog's list shows the file at path under the name patterns ("*.fwb"),
    // as it lists files: not hidden, and matching a pattern whatever the letters' case.
    Q_INVOKABLE bool isListed(const QUrl &file, const QStringList &patterns) const;

    // The folders above folder, outermost ("/") first, each as {"name", "url"}; none
    // above the root.
    Q_INVOKABLE QVariantList foldersAbove(const QUrl &folder) const;

    // The folder to open in: remembered while it is a folder, else the home folder.
    Q_INVOKABLE QUrl folderToOpen(const QUrl &remembered) const;
};
