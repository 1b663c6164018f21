#pragma once

#include "AppFileHeader.h"
#include "FileStamp.h"
#include "ShownText.h"
#include "SoftwareUpdate.h"

#include <QBuffer>
#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QObject>
#include <QSharedPointer>
#include <QString>

#include <atomic>
#include <functional>
#include <optional>

// One application binary of the binary list: a ".hapbf" file in the binaries folder,
// made of an AppFileHeader and the unchanged ELF image behind it.
//
// Made from a bare ELF file, it writes a new application file into the folder; made
// from an application file elsewhere, it copies that file in (and brings an old
// header up to version 3). It keeps four user tags in the header, tells whether the
// binary fits the connected board, and on flashAppFile() has the upload image built
// and hands it on with FlashAppBinSignal.
//
// The connected board's firmware number (-1 while unknown), target-type index (0 while
// unknown) and build ID are references to values its owner keeps current; the owner
// outlives its files. Header rewrites go to a temporary file that replaces the file
// only once it is complete. Main thread only, but for load() of a file made with
// Deferred, which may run on another thread while nothing else touches the file.
//
// What goes to the board is the build that was listed: the file's digest is kept when
// it is read, and an upload reads the file once, checks those bytes against the digest
// and builds its image from them. A file that changed is not uploaded; its owner lists
// it again as it now is (ChangedSinceListed).
class AppFile : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString fileName READ getFileName NOTIFY FileNameChanged)
    Q_PROPERTY(QString fileNameLowerCase READ getFileNameLowerCase CONSTANT)
    // The names and versions come from links and file names: the list shows their
    // format characters escaped (ShownText).
    Q_PROPERTY(QString applicationName READ shownApplicationName CONSTANT)
    Q_PROPERTY(QString fileSize READ getFileSize CONSTANT)
    Q_PROPERTY(qint64 fileSizeBytes READ getFileSizeBytes CONSTANT)
    Q_PROPERTY(QDateTime createDate READ getCreateDate CONSTANT)
    Q_PROPERTY(QString createDateString READ getCreateDateString CONSTANT)
    Q_PROPERTY(QString createTimeString READ getCreateTimeString CONSTANT)
    Q_PROPERTY(QString appVersionNumber READ shownAppVersionNumber CONSTANT)
    Q_PROPERTY(QString baseAppVersionNumber READ getBaseAppVersionNumber CONSTANT)
    Q_PROPERTY(QString deviceType READ getDeviceType NOTIFY DeviceTypeChanged)
    Q_PROPERTY(bool appIsOnZelto READ getIsOnZelto NOTIFY IsOnZeltoChanged)
    Q_PROPERTY(bool appCanBeFlashed READ getCanBeFlashed NOTIFY CanBeFlashedChanged)
    Q_PROPERTY(float updateProgress READ getUpdateProgress NOTIFY UploadProgressChanged)
    Q_PROPERTY(bool selected READ getSelected WRITE setSelected NOTIFY selectedChanged)
    Q_PROPERTY(QString tag1 READ getTag1 WRITE setTag1 NOTIFY tag1Changed)
    Q_PROPERTY(QString tag2 READ getTag2 WRITE setTag2 NOTIFY tag2Changed)
    Q_PROPERTY(QString tag3 READ getTag3 WRITE setTag3 NOTIFY tag3Changed)
    Q_PROPERTY(QString tag4 READ getTag4 WRITE setTag4 NOTIFY tag4Changed)

public:
    // Marks the constructor that leaves reading the file to load().
    struct Deferred
    {
    };

    // Reads or imports sourceFile at once; a failed import is posted to the user.
    AppFile(QObject *parent, const QString &sourceFile, const QString &appVersion, const QString &buildId,
            const QString &boardType, quint32 flags, const QString &destinationFolder,
            const qint32 &boardFirmwareNumber, const qint32 &boardTargetTypeIndex, const QByteArray &boardBuildId,
            bool selected = false);
    // Only takes the parameters: load() does the reading and copying.
    AppFile(Deferred, QObject *parent, const QString &sourceFile, const QString &appVersion, const QString &buildId,
            const QString &boardType, quint32 flags, const QString &destinationFolder,
            const qint32 &boardFirmwareNumber, const qint32 &boardTargetTypeIndex, const QByteArray &boardBuildId,
            bool selected = false);

    // The name of the selected board, kept by whoever keeps the board's figures above:
    // a refusal to flash names it, so that with two boards the user knows which.
    void followBoardName(const QString &name) { m_boardName = &name; }

    // Reads the SHA-256 of the file at a path whole; nothing when it cannot be read whole.
    using DigestReader = std::function<std::optional<QByteArray>(const QString &path)>;
    // The SHA-256 of the file at `path`, read in pieces; nothing when it cannot be read
    // whole, or when `stop` is set before the end.
    static std::optional<QByteArray> readDigest(const QString &path, const std::atomic_bool *stop = nullptr);
    // How the digest of the listed bytes is read: readDigest() unless one is set.
    void setDigestReader(DigestReader reader) { m_digestReader = std::move(reader); }

    // A listed binary as an import compares itself with it: the same image bytes,
    // name and version are the same binary.
    struct ListedBinary
    {
        QString path;
        qint64 imageOffset = 0;
        qint64 imageSize = 0;
        QString name;
        QString version;
        QByteArray buildId;
    };
    // The binaries load() compares the source with before it copies anything.
    void setListed(QList<ListedBinary> listed) { m_listed = std::move(listed); }
    ListedBinary asListed() const;

    // Reads the source file's header, or imports it into the destination folder. It
    // emits nothing and posts nothing, so that it may run on a worker thread; a failed
    // import is left to postImportFailed(). True when the file is valid.
    bool load();
    // True once the file was read or imported successfully.
    bool isValid() const { return m_valid; }
    // True when the source was an ELF image or an application file that could not be
    // brought into the folder (a file that is no application file is no failure).
    bool importFailed() const { return m_importFailed; }
    // Why the import failed, as a sentence for the user; empty when nobody knows.
    QString failure() const { return m_failure; }
    // Why the source is not read as a binary, for a file of the folder that is left out.
    QString readFailure() const { return m_readFailure; }
    // The path of the listed binary that the source is the same as (nothing was
    // copied), or empty.
    QString sameAs() const { return m_sameAs; }
    // Tells the user that the binary could not be added to the list, and why.
    static void postImportFailed(const QString &cause = QString());

    QString filePath() const { return m_filePath; }
    QByteArray buildId() const { return m_buildId; }
    qint32 firmwareNumber() const { return m_firmwareNumber; }
    qint32 targetTypeIndex() const { return m_targetTypeIndex; }
    quint32 flags() const { return m_flags; }
    quint32 headerVersion() const { return m_headerVersion; }
    quint32 headerLength() const { return m_headerLength; }
    bool isUploading() const { return m_uploading; }
    // The SHA-256 of the file's bytes as it was listed; empty before.
    QByteArray digest() const { return m_digest; }
    // False when the file at the path is no longer the one listed: another program wrote
    // it, in place or by replacing it, whatever size and modification time it kept.
    bool isAsListed() const;
    // The binary as a notice names it: its name, and its version when it has one, each
    // marked as a name (ShownText::name).
    QString modelName() const;

    // A version text or a name as it may stand in a file name: the characters that a
    // file name cannot hold (/ \ : * ? " < > | and control characters), the line and
    // paragraph separators and the format characters (which would turn the name around
    // wherever it is shown) become "_".
    static QString fileNameSafe(const QString &text);
    // The size text of the list: whole GB, MB or KB, rounded, with no blank before the unit.
    static QString sizeText(qint64 bytes);
    // The numbers "major.minor" or "major.minor.patch" that the board gets of an
    // application's version: empty unless the whole text is a version.
    static QString baseVersionOf(const QString &version);

public slots:
    void flashAppFile();
    void deleteAppFile();
    void deleteWithoutNotify();
    // Removes, not to the trash, the file that reading this binary wrote into the folder
    // (an import or a copy), for a binary the list refuses: the user never had that
    // file. A file that was in the folder before is left alone.
    void removeImportedFile();
    void deleteAppFromList();
    void setFileName(const QString &newFileName);
    void setTag1(const QString &newTag) { setTag(0, newTag); }
    void setTag2(const QString &newTag) { setTag(1, newTag); }
    void setTag3(const QString &newTag) { setTag(2, newTag); }
    void setTag4(const QString &newTag) { setTag(3, newTag); }
    void setSelected(bool state);
    void uploadProgressUpdated(float progress);
    void uploadStateUpdated(SoftwareUpdate::UpdateState state);
    void connectedDeviceUpdated();

    QString getFileName() const { return m_fileName; }
    QString getFileNameLowerCase() const { return m_fileName.toLower(); }
    QString getApplicationName() const { return m_applicationName; }
    QString getFileSize() const { return sizeText(m_fileSizeBytes); }
    qint64 getFileSizeBytes() const { return m_fileSizeBytes; }
    QDateTime getCreateDate() const { return m_createDate; }
    QString getCreateDateString() const { return m_createDate.toString(QStringLiteral("dd-MM-yyyy")); }
    QString getCreateTimeString() const { return m_createDate.toString(QStringLiteral("hh:mm")); }
    QString getAppVersionNumber() const { return m_appVersionNumber; }
    QString shownApplicationName() const { return ShownText::isolated(ShownText::visible(m_applicationName)); }
    QString shownAppVersionNumber() const { return ShownText::isolated(ShownText::visible(m_appVersionNumber)); }
    QString getBaseAppVersionNumber() const { return m_baseAppVersionNumber; }
    // Index 0 names no board kind, and such a binary fits every board: the list says so.
    QString getDeviceType() const
    {
        return m_targetTypeIndex == 0 ? tr("Any board") : appTargetTypeDisplayName(m_targetTypeIndex);
    }
    bool getIsOnZelto() const { return m_appIsOnZelto; }
    bool getCanBeFlashed() const;
    float getUpdateProgress() const { return m_updateProgress; }
    bool getSelected() const { return m_selected; }
    QString getTag1() const { return m_tags[0]; }
    QString getTag2() const { return m_tags[1]; }
    QString getTag3() const { return m_tags[2]; }
    QString getTag4() const { return m_tags[3]; }

signals:
    void RequestDelete(AppFile *self);
    // The file is no longer the build that was listed: it should be read again.
    void ChangedSinceListed(AppFile *self);
    void FlashAppBinSignal(AppFile *self, QSharedPointer<QBuffer> binData);
    void UploadProgressChanged(float progress);
    // The board accepted the uploaded binary.
    void uploadFinished();
    void FileNameChanged(QString fileName);
    void DeviceTypeChanged(QString deviceType);
    void IsOnZeltoChanged(bool isOnZelto);
    void CanBeFlashedChanged(bool canBeFlashed);
    void tag1Changed(QString tag);
    void tag2Changed(QString tag);
    void tag3Changed(QString tag);
    void tag4Changed(QString tag);
    void selectedChanged(bool state);

private:
    void referTo(const QString &path);
    bool importElf(const QString &destinationFolder);
    bool readHeader();
    bool copyInto(const QString &destinationFolder);
    // Finds the listed binary whose image at `offset` of the source, name and version
    // equal the source's.
    void findSame(const QString &name, qint64 offset);
    bool rewriteHeader();
    AppFileHeader header() const;
    void setTag(int index, const QString &newTag);
    void emitTagChanged(int index);
    void refuseFlashing(const QString &message);
    // The board a refusal names: the one followed, else "the connected device".
    QString refusedBoard() const;
    // Keeps the digest, size and time of the file as it is now listed; false when it
    // cannot be read.
    // Whether an upload image can be built from the file's ELF image, headerLength bytes
    // into it; when not, the reason becomes the failure.
    bool uploadable(qint64 headerLength);
    bool keepListedState();

    QFile m_file;
    QString m_sourceFile;
    QString m_destinationFolder;
    QString m_filePath;
    QString m_absolutePath;
    QString m_fileName;
    qint64 m_fileSizeBytes = 0;
    QByteArray m_digest;
    DigestReader m_digestReader;
    std::optional<FileStamp> m_listedStamp;
    QString m_appVersionNumber;
    QString m_baseAppVersionNumber;
    QString m_applicationName;
    QDateTime m_createDate;
    QByteArray m_buildId;
    quint32 m_flags = 0;
    quint32 m_flagsLow = 0;
    qint32 m_firmwareNumber = 0;
    qint32 m_targetTypeIndex = 0;
    quint32 m_headerVersion = 0;
    quint32 m_headerLength = AppFileHeader::kCurrentLength;
    std::array<QString, 4> m_tags;
    bool m_selected = false;
    float m_updateProgress = 0;
    bool m_uploading = false;
    bool m_appIsOnZelto = false;
    bool m_valid = false;
    bool m_importFailed = false;
    bool m_madeFile = false; // the file was written into the folder by load()
    QString m_failure;
    QString m_readFailure;
    QString m_sameAs;
    QList<ListedBinary> m_listed;

    const qint32 &m_boardFirmwareNumber;
    const qint32 &m_boardTargetTypeIndex;
    const QString *m_boardName = nullptr;
    const QByteArray &m_boardBuildId;
};
