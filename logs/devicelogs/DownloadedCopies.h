#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

// What each downloaded log of a board's folder was when it was downloaded: the
// identity its header gave and its size, kept in a file of the folder. A file under a
// log's name that another log (of the same board and size) has been written over
// since is not that log, also after a refresh or a restart.
class DownloadedCopies
{
public:
    static const QString FileName;

    enum class Match {
        Unrecorded, // nothing was recorded under the file's name
        Same,       // the file is what was downloaded under its name
        Other,      // another file stands under the name of a downloaded log
    };

    // Reads the records of the folder at folderPath; none when there is no folder.
    void load(const QString &folderPath);
    Match match(const QString &logPath) const;
    // The file at logPath was just downloaded.
    void record(const QString &logPath);
    // Records of files no longer in the folder go.
    void keepOnly(const QStringList &fileNames);

private:
    void save();

    QString m_path;
    QJsonObject m_records;
};
