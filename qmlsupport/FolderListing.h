#pragma once

#include <QAbstractListModel>
#include <QDateTime>
#include <QFileSystemWatcher>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

// The folders and files of one folder as a file dialog lists them: folders first, then
// the files whose names match the name patterns whatever the letters' case, none
// hidden, each group by name. The folder is read on a worker thread and its rows come
// in one batch: the rows of a folder left go at once, a reading of a folder left is
// dropped when it ends, and the folder shown is read again when it changes, its rows
// that stay keeping their place. Files whose names are not UTF-8 text cannot be rows
// (nothing could open them): they are named instead, and so is why a folder cannot be
// read.
class FolderListing : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(QUrl folder READ folder WRITE setFolder NOTIFY folderChanged)
    Q_PROPERTY(QStringList nameFilters READ nameFilters WRITE setNameFilters NOTIFY nameFiltersChanged)
    Q_PROPERTY(bool listing READ isListing NOTIFY listingChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(QString problem READ problem NOTIFY listed)
    Q_PROPERTY(QStringList notShown READ notShown NOTIFY listed)

public:
    struct Entry
    {
        QString name;
        bool isDir = false;
        qint64 size = 0;
        QDateTime modified;
    };
    struct Contents
    {
        QList<Entry> entries;
        // The names that are not UTF-8 text and match the patterns, escaped.
        QStringList notShown;
        // Why the folder cannot be read, for the user; empty when it was read.
        QString problem;
    };
    // What reads a folder under name patterns; it runs on a worker thread.
    using Reader = std::function<Contents(const QString &folder, const QStringList &patterns)>;

    enum Role { FileNameRole = Qt::UserRole + 1, FileUrlRole, FileIsDirRole, FileSizeRole, FileModifiedRole };

    explicit FolderListing(QObject *parent = nullptr);

    // Reads folder as the list shows it.
    static Contents read(const QString &folder, const QStringList &patterns);
    // Whether a file of this name is a row under the name patterns: not hidden, and
    // matching a pattern whatever the letters' case.
    static bool shows(const QString &name, const QStringList &patterns);
    // Why folder cannot be shown (it is gone, is no folder, or cannot be read), as a
    // sentence for the user; empty when it can.
    static QString problemWith(const QString &folder);

    // Reads with reader from now on instead; for tests that hold a reading back.
    void setReader(Reader reader);

    QUrl folder() const { return m_folder; }
    void setFolder(const QUrl &folder);
    QStringList nameFilters() const { return m_patterns; }
    void setNameFilters(const QStringList &patterns);
    bool isListing() const { return m_listing; }
    int count() const { return static_cast<int>(m_contents.entries.size()); }
    QString problem() const { return m_contents.problem; }
    QStringList notShown() const { return m_contents.notShown; }

    // Reads the folder shown again, keeping its rows until the reading ends.
    Q_INVOKABLE void refresh();

    // Whether url is one of the rows.
    Q_INVOKABLE bool contains(const QUrl &url) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void folderChanged();
    void nameFiltersChanged();
    void listingChanged();
    void countChanged();
    // The rows of the folder shown were (re)placed by a finished reading.
    void listed();

private:
    // Empties the rows and reads the folder anew.
    void relist();
    void startReading();
    void take(quint64 reading, const Contents &contents);
    // Takes a new reading of the folder shown in.
    void merge(const QList<Entry> &entries);
    void setListing(bool listing);
    void watch(const QString &path);

    QUrl m_folder;
    QString m_path;
    QStringList m_patterns{QStringLiteral("*")};
    Contents m_contents;
    Reader m_reader = &FolderListing::read;
    QFileSystemWatcher m_watcher;
    // Each reading's number: only the latest one's rows are taken.
    quint64 m_readings = 0;
    bool m_listing = false;
    // The folder changed while it was being read: read it once more.
    bool m_readAgain = false;
};
