#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

#include <sys/types.h>

// What an export notes of a partial file it makes, in the program's own folder: the
// folder the file is in, its name, and, once made, the file itself (its device, inode,
// mode and birth time). The note is written before the file is made and removed once
// the file is renamed into place or removed, and its writer holds it locked as long as
// it lives: a note that nobody holds was left by an export that was killed midway, and
// names the one file that export made. Only such a file is ever removed as a leftover;
// a file of the user's under a name like it has no note.
class PartialFileRecord
{
public:
    // Who a file is, as the note keeps it.
    struct Identity
    {
        quint64 device = 0;
        quint64 inode = 0;
        quint32 mode = 0;
        // The file's birth time; nothing where the file system does not keep one.
        std::optional<qint64> bornNs;

        bool operator==(const Identity &) const = default;
    };

    // A note as read back.
    struct Content
    {
        quint64 folderDevice = 0;
        quint64 folderInode = 0;
        QByteArray name;
        std::optional<Identity> file; // nothing when the export ended before it made the file

        bool operator==(const Content &) const = default;
    };

    // Writes the note of a file about to be made under `name` in the folder held open at
    // `folder`, into `recordFolder`; isKept() says whether it was written.
    PartialFileRecord(const QString &recordFolder, int folder, const QByteArray &name);
    // Removes the note: the file it names is in place or gone.
    ~PartialFileRecord();
    PartialFileRecord(const PartialFileRecord &) = delete;
    PartialFileRecord &operator=(const PartialFileRecord &) = delete;

    bool isKept() const { return m_descriptor >= 0; }
    // Adds the file made, open at `descriptor`, to the note; false when it could not.
    bool identify(int descriptor);

    // The folder where the program keeps its notes; empty when it has none.
    static QString standardFolder();
    // The identity of the file open at `descriptor`; nothing when it cannot be read.
    static std::optional<Identity> identityOf(int descriptor);

    // The text of a note, and the note a text is; nothing for a text that is none.
    static QByteArray format(const Content &content);
    static std::optional<Content> parse(const QByteArray &text);

    // The names of notes in place, and of notes still being written.
    static bool isRecordName(const QByteArray &name);
    static bool isUnfinishedRecordName(const QByteArray &name);
    // A note is never longer (a file name takes at most 255 bytes).
    static constexpr qsizetype MaximumSize = 2048;

private:
    bool rewrite(const QByteArray &text);

    QString m_recordFolder;
    QByteArray m_recordName;
    int m_descriptor = -1;
    Content m_content;
};
