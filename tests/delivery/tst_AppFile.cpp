/*
 * Tests AppFile, the entry for one application binary in the binaries folder, through its
 * constructor and public slots, with no board attached. Each test gets a fresh temporary directory
 * that holds the binaries folder and an outside folder. It also gets a fresh owner object that
 * parents every AppFile made by make(), and cleared notifications, so notices() sees only what
 * that test raised. The board's firmware number, target index and build ID are plain fields of the
 * test that make() hands to each AppFile; tests change them afterwards and expect the file's fit
 * and on-board state to follow. Expected files are built byte by byte with AppFileBytes and read
 * back through AppFileHeader and ExternalTools::readFile.
 */
#include "AppBinTools.h"
#include "AppFile.h"
#include "AppFileHeader.h"
#include "ErrorHandler.h"
#include "PropertyCheck.h"
#include "RegisteredTest.h"
#include "SemanticVersion.h"
#include "VersionLikeTexts.h"

#include "support/AppFileBytes.h"
#include "support/ExternalTools.h"
#include "support/Readelf.h"
#include "TestBytes.h"

#include <QDir>
#include <QtEndian>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

// Application binaries in the binaries folder: importing ELF files, copying in
// application files from elsewhere, tags, renaming, deleting, the fit to the
// connected board and the start of flashing.
class tst_AppFile : public QObject
{
    Q_OBJECT

private:
    // One ErrorHandler notification copied into plain values, so tests can compare its title,
    // message, origin and level as data.
    struct Notice
    {
        QString title;
        QString message;
        QString origin;
        halvora::ErrorLevel level;
    };

    // Replaced in init, so each test starts with empty folders; the previous directory goes away
    // when the pointer lets go of it.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Parent of every AppFile from make(); resetting it in init destroys the previous test's files
    // through Qt's parent ownership.
    std::unique_ptr<QObject> m_owner;
    QString m_folder;  // the binaries folder
    QString m_outside; // somewhere else
    // The board as AppFile sees it. init sets these back to 0 and empty; fitAndRefusals and
    // buildIdOnTheBoard change them after make() and then read the file's verdict.
    qint32 m_boardFirmware = 0;
    qint32 m_boardTarget = 0;
    QByteArray m_boardBuildId;
    // Bytes of the ELF fixture, read once in initTestCase. They are the expected image behind
    // every 660-byte header and the default image of writeApplicationFile.
    QByteArray m_elf;

    // Every import starts from this fixture, whose base name gives the "two_segments" in the
    // expected names and messages.
    static QString elfPath() { return elfFixture(QStringLiteral("two_segments.elf")); }

    // Builds an AppFile from `source` into m_folder. As the tests show, an ELF source is imported
    // under a new name, an application file from elsewhere is copied in, and one already in the
    // folder is used where it lies. The version, board type, flags and build ID given here shape
    // ELF imports; copiesAnApplicationFileIn passes values that the header overrides.
    AppFile *make(const QString &source, const QString &version = QStringLiteral("1.0.0"),
                  const QString &boardType = QStringLiteral("Unknown"), quint32 flags = 0,
                  const QString &buildId = QString())
    {
        return new AppFile(m_owner.get(), source, version, buildId, boardType, flags, m_folder, m_boardFirmware,
                           m_boardTarget, m_boardBuildId);
    }

    // An application file around the ELF fixture, written to `folder`.
    QString writeApplicationFile(const QString &folder, const QString &name, const AppFileBytes::Fields &fields,
                                 const QByteArray &image = {})
    {
        const QString path = QDir(folder).filePath(name);
        // A null `image` means the fixture; a non-null empty array would be written as an empty
        // image.
        const QByteArray bytes = AppFileBytes::applicationFile(fields, image.isNull() ? m_elf : image);
        // An empty path tells the caller that the write failed.
        return ExternalTools::writeFile(path, bytes) ? path : QString();
    }

    // Collected anew on each call, so a notice raised between two calls shows up in the second.
    static QList<Notice> notices()
    {
        QList<Notice> list;
        for (const AbstractNotification *n : ErrorHandler::instance()->getNotificationList())
            list.append({n->getTitle(), n->getMessage(), n->getOrigin(), n->getLevel()});
        return list;
    }

    // nullopt only when the file cannot be opened; otherwise whatever AppFileHeader::read makes of
    // its bytes.
    static std::optional<AppFileHeader> headerOf(const QString &path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        return AppFileHeader::read(file);
    }

    // Hidden files are listed too, so a leftover temporary or dot-file from a rewrite or rename
    // breaks the counts. Names are sorted for the exact lists compared in renaming.
    QStringList folderEntries() const { return QDir(m_folder).entryList(QDir::Files | QDir::Hidden, QDir::Name); }

private slots:
    void initTestCase()
    {
        // Every later test relies on a readable ELF fixture, so a missing one stops the run here.
        m_elf = ExternalTools::readFile(elfPath());
        QVERIFY(m_elf.startsWith("\x7F"
                                 "ELF"));
    }

    // Runs before every test function and every data row, giving each a new temporary tree with
    // AppBinaries and Downloads side by side.
    void init()
    {
        // Cleared first, so notices() and the notice counts in each test see only that test's
        // notifications.
        ErrorHandler::instance()->clearNotifications();
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_folder = m_dir->filePath(QStringLiteral("AppBinaries"));
        m_outside = m_dir->filePath(QStringLiteral("Downloads"));
        QVERIFY(QDir().mkpath(m_folder) && QDir().mkpath(m_outside));
        // The old owner, and with it every AppFile of the previous run, is destroyed here.
        m_owner = std::make_unique<QObject>();
        m_boardFirmware = 0;
        m_boardTarget = 0;
        m_boardBuildId.clear();
    }

    // The board gets the numbers of a version only from a text that is wholly a version,
    // and then the numbers it writes.
    void baseVersionOnlyOfWholeVersions()
    {
        // A property check: RC_ASSERT fails the run for any generated text that breaks the rule.
        // By this rule, "2.7" gives base "2.7" with the same numbers, and "nightly" fails to read,
        // so its base must be empty.
        HALVORA_CHECK_RULE("the base version is the numbers a whole version text writes, or nothing", [] {
            const QString text = *versionLikeTexts();
            const QString base = AppFile::baseVersionOf(text);
            const std::optional<SemanticVersion> read = SemanticVersion::read(text);
            RC_ASSERT(base.isEmpty() == !read.has_value());
            if (read) {
                const SemanticVersion numbers = SemanticVersion::parse(base);
                RC_ASSERT(numbers.major == read->major);
                RC_ASSERT(numbers.minor == read->minor);
                RC_ASSERT(numbers.patch == read->patch);
                // The base must be a prefix of the trimmed text, so "127.0.0" comes from
                // "127.0.0-04b57a3c" itself and never from words around a version.
                RC_ASSERT(text.trimmed().startsWith(base));
            }
        });
    }

    // Each row gives the file the import must create and the application name it must take. Path
    // separators, characters no file name holds, and format or line-separator characters each
    // become one underscore. A version that is only part of the text leaves the base version
    // empty.
    void importsAnElf_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QString>("expectedFile");
        QTest::addColumn<QString>("baseVersion");
        QTest::addColumn<QString>("applicationName");
        const QString beta = QStringLiteral("release 1.2.3-beta");
        // A version inside other words gives the board no numbers: it is kept as text.
        QTest::newRow("first import") << beta << QStringList() << "model[release 1.2.3-beta].hapbf"
                                      << ""
                                      << "model";
        // A taken name gets "-1" before the extension, and the application name gets the same
        // suffix; a second clash gives "-2".
        QTest::newRow("name taken") << beta << QStringList{"model[release 1.2.3-beta].hapbf"}
                                    << "model[release 1.2.3-beta]-1.hapbf"
                                    << ""
                                    << "model-1";
        QTest::newRow("two names taken")
            << beta << QStringList{"model[release 1.2.3-beta].hapbf", "model[release 1.2.3-beta]-1.hapbf"}
            << "model[release 1.2.3-beta]-2.hapbf"
            << ""
            << "model-2";
        // Two numbers inside other words: the text is kept, and the base stays empty.
        QTest::newRow("two numbers in words") << "v2.7 nightly" << QStringList() << "model[v2.7 nightly].hapbf"
                                              << ""
                                              << "model";
        // "2.7" alone is a whole version, so the base is "2.7".
        QTest::newRow("two numbers") << "2.7" << QStringList() << "model[2.7].hapbf"
                                     << "2.7"
                                     << "model";
        // The base keeps only the numbers: "127.0.0" without the pre-release part.
        QTest::newRow("a pre-release") << "127.0.0-04b57a3c" << QStringList() << "model[127.0.0-04b57a3c].hapbf"
                                       << "127.0.0"
                                       << "model";
        QTest::newRow("an address in a link's text")
            << "see http://127.0.0.1/builds" << QStringList() << "model[see http___127.0.0.1_builds].hapbf"
            << ""
            << "model";
        QTest::newRow("no version number") << "nightly" << QStringList() << "model[nightly].hapbf"
                                           << ""
                                           << "model";
        // The command URI's default version; its "/" must not make a path.
        QTest::newRow("N/A") << "N/A" << QStringList() << "model[N_A].hapbf"
                             << ""
                             << "model";
        // Both slashes become "_", so the name stays inside the folder; the dots are kept.
        QTest::newRow("a path out of the folder") << "../../1.0.0" << QStringList() << "model[.._.._1.0.0].hapbf"
                                                  << ""
                                                  << "model";
        // The backslash and the colon each give one underscore, and so do *, ?, ", <, >, | and the
        // tab: seven underscores after "3".
        QTest::newRow("characters no file name holds")
            << "1.0\\2:3*?\"<>|\t" << QStringList() << "model[1.0_2_3_______].hapbf"
            << ""
            << "model";
        // Format characters would turn the name around wherever it is shown, and line
        // separators break it.
        QTest::newRow("format characters and separators") << "\u202Egnp.exe 1.2\u200B\u2066\u2069\uFEFF\u061C\u2028"
                                                          << QStringList() << "model[_gnp.exe 1.2______].hapbf"
                                                          << ""
                                                          << "model";
    }
    // Imports the fixture as `model.elf` from the outside folder, after the `present` names have
    // been taken in the binaries folder.
    void importsAnElf()
    {
        QFETCH(QString, version);
        QFETCH(QStringList, present);
        QFETCH(QString, expectedFile);
        QFETCH(QString, baseVersion);
        QFETCH(QString, applicationName);
        // Placeholder content: only the names matter, to take them.
        for (const QString &name : present)
            QVERIFY(ExternalTools::writeFile(QDir(m_folder).filePath(name), "taken"));
        const QString source = QDir(m_outside).filePath(QStringLiteral("model.elf"));
        QVERIFY(QFile::copy(elfPath(), source));

        // One second of slack at the lower bound of the creation-time check at the end.
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        AppFile *file = make(source, version, QStringLiteral("Zelto_Rugged"), 0x13, QStringLiteral("abc"));
        QVERIFY(file->isValid());
        QVERIFY(notices().isEmpty());
        const QString path = QDir(m_folder).filePath(expectedFile);
        QCOMPARE(file->filePath(), path);
        // The import adds exactly one file and leaves the placeholders in place.
        QCOMPARE(folderEntries().size(), present.size() + 1);
        QCOMPARE(file->getFileName(), QFileInfo(expectedFile).completeBaseName());
        QCOMPARE(file->getApplicationName(), applicationName);
        QCOMPARE(file->getBaseAppVersionNumber(), baseVersion);
        QCOMPARE(file->getAppVersionNumber(), version);
        // The underscore of the board type becomes a space in the shown device type.
        QCOMPARE(file->getDeviceType(), QStringLiteral("Zelto Rugged"));
        // 660 is the length of a version-3 header, as headerLength() reports in
        // copiesAnApplicationFileIn; the ELF bytes follow it unchanged.
        QCOMPARE(file->getFileSizeBytes(), 660 + m_elf.size());
        QCOMPARE(ExternalTools::readFile(source), m_elf); // the source stays as it was

        const QByteArray written = ExternalTools::readFile(path);
        QCOMPARE(written.size(), 660 + m_elf.size());
        QVERIFY(written.sliced(660) == m_elf);
        const std::optional<AppFileHeader> header = headerOf(path);
        QVERIFY(header);
        QCOMPARE(header->version, 3u);
        QCOMPARE(header->appVersion, version); // the text as given, path characters and all
        QCOMPARE(header->baseVersion, baseVersion);
        QCOMPARE(header->appName, applicationName);
        QCOMPARE(header->flags, 0x13u);
        // The flags are kept whole and again in a lower field; for 0x13 the test expects 0x3
        // there.
        QCOMPARE(header->flagsLow, 0x3u);
        QCOMPARE(header->firmwareNumber, 0);
        // The board type "Zelto_Rugged" is stored as target index 6, the index fitAndRefusals
        // names Zelto Rugged.
        QCOMPARE(header->targetTypeIndex, 6);
        // The build ID takes 32 bytes: "abc" followed by NUL padding.
        QCOMPARE(header->buildId, QByteArray("abc").leftJustified(32, '\0'));
        QVERIFY(header->createDate >= before && header->createDate <= QDateTime::currentDateTime());
    }

    // A name that a link holds is taken, also when the link leads nowhere: the import
    // goes to the next name and makes no file where the link leads.
    void aLinkTakesItsName()
    {
        // The link is dangling: `elsewhere` is never created.
        const QString elsewhere = QDir(m_outside).filePath(QStringLiteral("elsewhere.hapbf"));
        const QString link = QDir(m_folder).filePath(QStringLiteral("model[1.0].hapbf"));
        QVERIFY(QFile::link(elsewhere, link));
        const QString source = QDir(m_outside).filePath(QStringLiteral("model.elf"));
        QVERIFY(QFile::copy(elfPath(), source));

        AppFile *file = make(source, QStringLiteral("1.0"), QStringLiteral("Zelto_Rugged"), 0x13,
                             QStringLiteral("abc"));
        QVERIFY(file->isValid());
        QCOMPARE(file->filePath(), QDir(m_folder).filePath(QStringLiteral("model[1.0]-1.hapbf")));
        // The import neither wrote through the link nor replaced it.
        QVERIFY(!QFileInfo::exists(elsewhere));
        QVERIFY(QFileInfo(link).isSymLink());
    }

    // A binaries folder that does not exist is not created; the import fails and raises a single
    // warning that says why.
    void importIntoAMissingFolderFails()
    {
        m_folder = m_dir->filePath(QStringLiteral("missing"));
        AppFile *file = make(elfPath());
        QVERIFY(!file->isValid());
        const QList<Notice> list = notices();
        QCOMPARE(list.size(), 1);
        QCOMPARE(list[0].title, QStringLiteral("Importing binary failed"));
        // The cause is said, not only logged.
        QCOMPARE(list[0].message, QStringLiteral("Could not add the binary into the binary list. The folder %1 does "
                                                 "not exist.")
                                      .arg(QDir::toNativeSeparators(m_folder)));
        // Import failures come from the binary list, at warning level.
        QCOMPARE(list[0].origin, QStringLiteral("Binary list"));
        QCOMPARE(list[0].level, halvora::ErrorLevel::Warning);
        QVERIFY(!QFileInfo::exists(m_folder));
    }

    // Application files of header versions 1 to 3. A source name without a bracketed version gets
    // one from the header, "1.4.2". A version-1 file names no board, so it shows "Any board" and
    // keeps target index 0.
    void copiesAnApplicationFileIn_data()
    {
        QTest::addColumn<quint32>("version");
        QTest::addColumn<QString>("sourceName");
        QTest::addColumn<QString>("copyName");
        QTest::addColumn<QString>("applicationName");
        QTest::addColumn<QString>("deviceType");
        QTest::newRow("version 1") << 1u << "tracker.hapbf"
                                   << "tracker[1.4.2].hapbf"
                                   << "tracker"
                                   << "Any board";
        QTest::newRow("version 2") << 2u << "tracker.hapbf"
                                   << "tracker[1.4.2].hapbf"
                                   << "tracker"
                                   << "Zelto Rugged";
        QTest::newRow("version 3, version in the name") << 3u << "balancer[release 1.4.2-rc1].hapbf"
                                                        << "balancer[release 1.4.2-rc1].hapbf"
                                                        << "balancer"
                                                        << "Zelto Rugged";
    }
    // The version "ignored" and the board "Bexlin" passed to make() lose to what the header says.
    void copiesAnApplicationFileIn()
    {
        QFETCH(quint32, version);
        QFETCH(QString, sourceName);
        QFETCH(QString, copyName);
        QFETCH(QString, applicationName);
        QFETCH(QString, deviceType);
        AppFileBytes::Fields fields;
        fields.version = version;
        const QString source = writeApplicationFile(m_outside, sourceName, fields);
        const QByteArray original = ExternalTools::readFile(source);

        AppFile *file = make(source, QStringLiteral("ignored"), QStringLiteral("Bexlin"));
        QVERIFY(file->isValid());
        const QString copy = QDir(m_folder).filePath(copyName);
        QCOMPARE(file->filePath(), copy);
        QCOMPARE(file->getFileName(), copyName); // after a copy the name keeps its extension
        QCOMPARE(ExternalTools::readFile(source), original);
        QCOMPARE(file->getApplicationName(), applicationName);
        QCOMPARE(file->getDeviceType(), deviceType);
        QCOMPARE(file->getAppVersionNumber(),
                 version == 3 ? QStringLiteral("release 1.4.2-rc1") : QStringLiteral("1.4.2"));
        // Tags, firmware number 7 and the creation date come from AppFileBytes' default fields;
        // the copy reads them back from the header.
        QCOMPARE(file->getTag1(), QStringLiteral("first"));
        QCOMPARE(file->getTag4(), QStringLiteral("fourth"));
        QCOMPARE(file->firmwareNumber(), 7);
        // The header stores the time in UTC; the file shows it in local time, with dates in
        // dd-MM-yyyy and times in hh:mm.
        const QDateTime created = QDateTime(QDate(2024, 1, 3), QTime(10, 20, 30), Qt::UTC).toLocalTime();
        QCOMPARE(file->getCreateDate(), created);
        QCOMPARE(file->getCreateDateString(), created.toString(QStringLiteral("dd-MM-yyyy")));
        QCOMPARE(file->getCreateTimeString(), created.toString(QStringLiteral("hh:mm")));

        // The copy carries a version-3 header and the unchanged image behind it.
        const QByteArray copied = ExternalTools::readFile(copy);
        QCOMPARE(copied.size(), 660 + m_elf.size());
        QVERIFY(copied.sliced(660) == m_elf);
        // Whatever header version it had, the copy carries a 660-byte version-3 header, so
        // headerLength() and the size on disk agree.
        QCOMPARE(file->headerLength(), 660u);
        QCOMPARE(file->getFileSizeBytes(), copied.size());
        const std::optional<AppFileHeader> header = headerOf(copy);
        QVERIFY(header);
        QCOMPARE(header->version, 3u);
        QCOMPARE(header->tags[1], QStringLiteral("second"));
        QCOMPARE(header->appName, applicationName);
        // The board index survives the rewrite: 0 for a version-1 file, 6 otherwise.
        QCOMPARE(header->targetTypeIndex, version == 1 ? 0 : 6);
    }

    // A file already in the binaries folder is neither copied nor renamed, and its shown name
    // drops the extension.
    void fileInTheFolderStaysWhereItIs()
    {
        const QString path = writeApplicationFile(m_folder, QStringLiteral("balancer[release 1.4.2-rc1].hapbf"), {});
        AppFile *file = make(path);
        QVERIFY(file->isValid());
        QCOMPARE(file->filePath(), path);
        QCOMPARE(file->getFileName(), QStringLiteral("balancer[release 1.4.2-rc1]"));
        QCOMPARE(folderEntries().size(), 1);
    }

    // A file of the copy's name is another build: the copy goes in beside it under a
    // free name, as an imported ELF image does, and the file there stays as it was.
    void copyBesideAnExistingFile()
    {
        // The file already there holds "kept" and is no application file; only its name clashes.
        const QString source = writeApplicationFile(m_outside, QStringLiteral("balancer[release 1.4.2-rc1].hapbf"), {});
        QVERIFY(ExternalTools::writeFile(QDir(m_folder).filePath(QStringLiteral("balancer[release 1.4.2-rc1].hapbf")),
                                         "kept"));
        AppFile *file = make(source);
        QVERIFY(file->isValid());
        QCOMPARE(notices().size(), 0);
        QCOMPARE(file->filePath(), QDir(m_folder).filePath(QStringLiteral("balancer[release 1.4.2-rc1]-1.hapbf")));
        QCOMPARE(ExternalTools::readFile(QDir(m_folder).filePath(QStringLiteral("balancer[release 1.4.2-rc1].hapbf"))),
                 QByteArray("kept"));
        // Refused by the list, the copy goes again, and only the copy.
        file->removeImportedFile();
        // Only the copy was removed: the file of the same name and the source are still there.
        QCOMPARE(folderEntries().size(), 1);
        QVERIFY(QFile::exists(source));
    }

    // Bytes that must be rejected as an application file: plain text, three bytes short of the ELF
    // magic, a valid file with its first byte changed, and a valid file with an extreme header
    // length.
    void notAnApplicationFile_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("text") << QByteArray("just some text, longer than twenty-four bytes");
        QTest::newRow("three bytes") << QByteArray("\x7F"
                                                   "EL");
        QByteArray magic = AppFileBytes::applicationFile({});
        magic[0] = ',';
        QTest::newRow("wrong magic") << magic;
        QByteArray length = AppFileBytes::applicationFile({});
        // The header-length field at offset 20 gets the largest 32-bit value; the file must come
        // out invalid.
        AppFileBytes::putInt<quint32>(length, 20, 0xFFFFFFFFu);
        QTest::newRow("header length 0xFFFFFFFF") << length;
    }
    // A rejected file raises no notice, puts nothing in the folder, and leaves its source bytes
    // untouched.
    void notAnApplicationFile()
    {
        QFETCH(QByteArray, bytes);
        const QString path = QDir(m_outside).filePath(QStringLiteral("odd.hapbf"));
        QVERIFY(ExternalTools::writeFile(path, bytes));
        AppFile *file = make(path);
        QVERIFY(!file->isValid());
        QVERIFY(notices().isEmpty());
        QVERIFY(folderEntries().isEmpty());
        file->setTag1(QStringLiteral("never written"));
        QCOMPARE(ExternalTools::readFile(path), bytes);
    }

    // The stored ID is 32 bytes, NUL-padded, while the board reports it without padding. The last
    // two rows expect no match even though both sides hold the same bytes.
    void buildIdOnTheBoard_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QByteArray>("board");
        QTest::addColumn<bool>("onBoard");
        const QByteArray id = QByteArray("a1b2c3").leftJustified(32, '\0');
        QTest::newRow("same build") << id << QByteArray("a1b2c3") << true;
        QTest::newRow("other build") << id << QByteArray("ffff") << false;
        QTest::newRow("board without a build ID") << id << QByteArray() << false;
        QTest::newRow("32 NUL bytes") << QByteArray(32, '\0') << QByteArray(1, '\0') << false;
        QTest::newRow("32 zero digits") << QByteArray(32, '0') << QByteArray(32, '0') << false;
    }
    // IsOnZeltoChanged fires only when the on-board state changes, so once for a match and never
    // on the second update. CanBeFlashedChanged fires on every connectedDeviceUpdated call.
    void buildIdOnTheBoard()
    {
        QFETCH(QByteArray, stored);
        QFETCH(QByteArray, board);
        QFETCH(bool, onBoard);
        AppFileBytes::Fields fields;
        fields.buildId = stored;
        AppFile *file = make(writeApplicationFile(m_folder, QStringLiteral("a.hapbf"), fields));
        QVERIFY(file->isValid());
        QSignalSpy changed(file, &AppFile::IsOnZeltoChanged);
        QSignalSpy fit(file, &AppFile::CanBeFlashedChanged);
        // Set after make(): the file picks up the board's build ID when connectedDeviceUpdated
        // runs.
        m_boardBuildId = board;
        file->connectedDeviceUpdated();
        QCOMPARE(file->getIsOnZelto(), onBoard);
        QCOMPARE(changed.size(), onBoard ? 1 : 0);
        QCOMPARE(fit.size(), 1);
        file->connectedDeviceUpdated();
        QCOMPARE(changed.size(), onBoard ? 1 : 0);
        QCOMPARE(fit.size(), 2);
    }

    // An import given a build ID of 32 zero digits keeps no build ID.
    void noBuildIdFromTheImport()
    {
        AppFile *file = make(elfPath(), QStringLiteral("1.0"), QStringLiteral("Unknown"), 0, QString(32, '0'));
        QVERIFY(file->isValid());
        QVERIFY(file->buildId().isEmpty());
    }

    // Tags are written into the header on disk and survive a fresh AppFile read of the same path.
    void tagsPersist()
    {
        AppFile *file = make(elfPath());
        QVERIFY(file->isValid());
        QSignalSpy changed(file, &AppFile::tag2Changed);
        file->setTag2(QStringLiteral("shelf A"));
        file->setTag2(QStringLiteral("shelf A"));
        QCOMPARE(changed.size(), 2); // also when it did not change
        QCOMPARE(changed.last().at(0).toString(), QStringLiteral("shelf A"));
        // A tag holds at most 32 characters; the rest of a longer text is dropped.
        file->setTag4(QString(40, 'x'));
        QCOMPARE(file->getTag4(), QString(32, 'x'));

        // The file already lies in the folder, so this second AppFile reads it in place.
        AppFile *again = make(file->filePath());
        QVERIFY(again->isValid());
        QCOMPARE(again->getTag2(), QStringLiteral("shelf A"));
        QCOMPARE(again->getTag4(), QString(32, 'x'));
        const QByteArray bytes = ExternalTools::readFile(file->filePath());
        QVERIFY(bytes.sliced(660) == m_elf);
        QCOMPARE(file->getFileSizeBytes(), bytes.size());
        QCOMPARE(folderEntries().size(), 1); // no temporary file left behind
    }

    // A later header version may be longer; rewritten as version 3 it leaves no old
    // bytes behind the image.
    void rewritingALongerHeader()
    {
        // A version-4 header that claims 700 bytes, with the image starting after them.
        AppFileBytes::Fields fields;
        fields.version = 4;
        fields.length = 700;
        const QString path = writeApplicationFile(m_folder, QStringLiteral("long.hapbf"), fields);
        AppFile *file = make(path);
        QVERIFY(file->isValid());
        QCOMPARE(file->headerLength(), 700u);
        // Writing a tag rewrites the header as version 3, 660 bytes long. The file shrinks by 40
        // bytes and headerLength() follows.
        file->setTag3(QStringLiteral("checked"));
        const QByteArray bytes = ExternalTools::readFile(path);
        QCOMPARE(bytes.size(), 660 + m_elf.size());
        QVERIFY(bytes.sliced(660) == m_elf);
        QCOMPARE(file->headerLength(), 660u);
        QCOMPARE(headerOf(path)->tags[2], QStringLiteral("checked"));
    }

    // The firmware check passes when the board's number is at most the file's (board 1 or 2 for
    // file 2), and fails for 3 or the unknown -1. For the target, index 0 or 1 fits any board and
    // a board of index 0 takes any file; otherwise the indexes must match. Indexes 9 and -1 are
    // named "Unknown". When both checks fail, only the firmware refusal is given.
    void fitAndRefusals_data()
    {
        QTest::addColumn<int>("firmware");
        QTest::addColumn<int>("target");
        QTest::addColumn<int>("boardFirmware");
        QTest::addColumn<int>("boardTarget");
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<QString>("board"); // the selected board's name, followed by the file
        const auto firmwareOn = [](const QString &board) {
            return QStringLiteral("The binary could not be flashed on the %1 due to an incorrect firmware. Update the "
                                  "device and try again.")
                .arg(board);
        };
        // Without a followed board name, refusals speak of the "connected device".
        const QString firmware = firmwareOn(QStringLiteral("connected device"));
        const auto otherBoardOn = [](const QString &board, const char *built, const char *connected) {
            return QStringLiteral("The binary could not be flashed on the %1 due to an incompatibility problem. The "
                                  "current binary is compiled for a %2 where a %3 is connected. Connect the correct "
                                  "device and try again.")
                .arg(board, QLatin1String(built), QLatin1String(connected));
        };
        const auto otherBoard = [&otherBoardOn](const char *built, const char *connected) {
            return otherBoardOn(QStringLiteral("connected device"), built, connected);
        };
        QTest::newRow("same firmware") << 2 << 0 << 2 << 0 << "" << QString();
        QTest::newRow("older board firmware") << 2 << 0 << 1 << 0 << "" << QString();
        QTest::newRow("newer board firmware") << 2 << 0 << 3 << 0 << firmware << QString();
        QTest::newRow("board firmware unknown") << 2 << 0 << -1 << 0 << firmware << QString();
        QTest::newRow("firmware 0 on a dotted board version") << 0 << 0 << 0 << 6 << "" << QString();
        QTest::newRow("built for any board") << 2 << 1 << 2 << 5 << "" << QString();
        QTest::newRow("built for this board") << 2 << 6 << 2 << 6 << "" << QString();
        QTest::newRow("board kind unknown") << 2 << 6 << 2 << 0 << "" << QString();
        QTest::newRow("built for another board")
            << 2 << 6 << 2 << 5 << otherBoard("Zelto Rugged", "Tavrin") << QString();
        QTest::newRow("built for index 9") << 2 << 9 << 2 << 5 << otherBoard("Unknown", "Tavrin") << QString();
        QTest::newRow("built for index -1") << 2 << -1 << 2 << 7 << otherBoard("Unknown", "Bexlin") << QString();
        QTest::newRow("firmware refused first") << 2 << 6 << 3 << 5 << firmware << QString();
        // With two boards connected, the refusal says which board it is about.
        const QString named = QStringLiteral("Tavrin (SIMB0002)");
        QTest::newRow("newer firmware on a named board") << 2 << 0 << 3 << 0 << firmwareOn(named) << named;
        QTest::newRow("another named board")
            << 2 << 6 << 2 << 5 << otherBoardOn(named, "Zelto Rugged", "Tavrin") << named;
    }
    // followBoardName is called only in the named rows; the others show the default wording.
    void fitAndRefusals()
    {
        QFETCH(int, firmware);
        QFETCH(int, target);
        QFETCH(int, boardFirmware);
        QFETCH(int, boardTarget);
        QFETCH(QString, refusal);
        QFETCH(QString, board);
        AppFileBytes::Fields fields;
        fields.firmwareNumber = firmware;
        fields.targetTypeIndex = target;
        AppFile *file = make(writeApplicationFile(m_folder, QStringLiteral("a.hapbf"), fields));
        QVERIFY(file->isValid());
        m_boardFirmware = boardFirmware;
        m_boardTarget = boardTarget;
        if (!board.isEmpty())
            file->followBoardName(board);
        // getCanBeFlashed reflects the board fields set just above, with no connectedDeviceUpdated
        // call.
        QCOMPARE(file->getCanBeFlashed(), refusal.isEmpty());

        QSignalSpy flashed(file, &AppFile::FlashAppBinSignal);
        QSignalSpy deleted(file, &AppFile::RequestDelete);
        // flashAppFile either emits FlashAppBinSignal and marks the file uploading, or raises one
        // warning and emits nothing. A misfit never asks for deletion.
        file->flashAppFile();
        QCOMPARE(deleted.size(), 0);
        if (refusal.isEmpty()) {
            QCOMPARE(flashed.size(), 1);
            QVERIFY(notices().isEmpty());
            QVERIFY(file->isUploading());
            return;
        }
        QCOMPARE(flashed.size(), 0);
        QVERIFY(!file->isUploading());
        const QList<Notice> list = notices();
        QCOMPARE(list.size(), 1);
        QCOMPARE(list[0].title, QStringLiteral("Binary flashing failed"));
        QCOMPARE(list[0].message, refusal);
        QCOMPARE(list[0].origin, QStringLiteral("Binary list"));
        QCOMPARE(list[0].level, halvora::ErrorLevel::Warning);
    }

    // The image handed on is the one of the ELF file itself: the header is skipped.
    void flashingHandsOnTheUploadImage()
    {
        // Imported with flags 0x3. The image handed on must equal prepareBinary run on the fixture
        // itself with the same version and flags and offset 0, so the 660-byte header plays no
        // part.
        AppFile *file = make(elfPath(), QStringLiteral("1.2.3"), QStringLiteral("Unknown"), 0x3);
        QVERIFY(file->isValid());
        QSignalSpy flashed(file, &AppFile::FlashAppBinSignal);
        file->flashAppFile();
        QCOMPARE(flashed.size(), 1);
        QCOMPARE(flashed[0][0].value<AppFile *>(), file);
        const auto image = flashed[0][1].value<QSharedPointer<QBuffer>>();
        QVERIFY(image);
        const QSharedPointer<QBuffer> direct = AppBinTools().prepareBinary(elfPath(), QStringLiteral("1.2.3"), 0x3, 0);
        QCOMPARE(image->data(), direct->data());
    }

    // What is flashed is the build that was listed: a file that changed since is not
    // flashed, says why, and asks to be read again; a file that is gone leaves the list.
    void changedFileIsRefused_data()
    {
        // readAgain and deleted are the expected counts of ChangedSinceListed and RequestDelete. A
        // grown file and one changed byte at the same size both count as changed; a removed file
        // only leaves the list.
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("readAgain");
        QTest::addColumn<int>("deleted");
        const QString changed = QStringLiteral("two_segments (version 1.0.0) was not flashed: its file changed after "
                                               "it was listed. It is listed again as it is now; check it and upload "
                                               "it again.");
        QTest::newRow("grown") << "grow" << changed << 1 << 0;
        QTest::newRow("same size, another byte") << "flip" << changed << 1 << 0;
        QTest::newRow("gone")
            << "remove" << QStringLiteral("two_segments (version 1.0.0) was not flashed: its file is gone.") << 0 << 1;
    }
    void changedFileIsRefused()
    {
        QFETCH(QString, change);
        QFETCH(QString, message);
        QFETCH(int, readAgain);
        QFETCH(int, deleted);
        AppFile *file = make(elfPath());
        QVERIFY(file->isValid());
        QFile bytes(file->filePath());
        // Each change is made behind the AppFile's back, after it was listed.
        if (change == QLatin1String("grow")) {
            QVERIFY(bytes.open(QIODevice::Append));
            bytes.write("x");
        } else if (change == QLatin1String("flip")) {
            QVERIFY(bytes.open(QIODevice::ReadWrite));
            QVERIFY(bytes.seek(bytes.size() - 1));
            const char last = bytes.read(1).at(0);
            QVERIFY(bytes.seek(bytes.size() - 1));
            // XOR with 0x5A changes the byte while keeping the size, so the check cannot rest on
            // the file length alone.
            bytes.write(QByteArray(1, char(last ^ 0x5A)));
        } else {
            QVERIFY(bytes.remove());
        }
        bytes.close();
        QSignalSpy flashed(file, &AppFile::FlashAppBinSignal);
        QSignalSpy changed(file, &AppFile::ChangedSinceListed);
        QSignalSpy removed(file, &AppFile::RequestDelete);
        if (readAgain)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("changed after it was listed")));
        file->flashAppFile();
        QCOMPARE(flashed.size(), 0);
        QVERIFY(!file->isUploading());
        QCOMPARE(changed.size(), readAgain);
        QCOMPARE(removed.size(), deleted);
        QCOMPARE(notices().size(), 1);
        QCOMPARE(notices()[0].title, QStringLiteral("Binary flashing failed"));
        QCOMPARE(notices()[0].message, message);
    }

    // An image that cannot be loaded ends the upload there, and the user is told.
    void unloadableImage()
    {
        AppFileBytes::Fields fields;
        fields.firmwareNumber = 0;
        // The ELF magic followed by 64 bytes of 0x11: enough to list as an application file, not
        // enough to load as an ELF image.
        const QByteArray brokenImage = QByteArray("\x7F"
                                                  "ELF")
                                       + QByteArray(64, '\x11');
        AppFile *file = make(writeApplicationFile(m_folder, QStringLiteral("broken.hapbf"), fields, brokenImage));
        QVERIFY(file->isValid());
        QSignalSpy flashed(file, &AppFile::FlashAppBinSignal);
        // The load failure is logged as a warning that says so.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("cannot be loaded")));
        file->flashAppFile();
        QCOMPARE(flashed.size(), 0);
        QVERIFY(!file->isUploading());
        QCOMPARE(notices().size(), 1);
        QCOMPARE(notices()[0].title, QStringLiteral("Binary flashing failed"));
        QVERIFY2(notices()[0].message.startsWith(QStringLiteral("The ELF image of the binary could not be loaded. "
                                                                "Reason: ")),
                 qPrintable(notices()[0].message));
    }

    // What no board can take is refused at import, with the reason, and never copied in:
    // an ELF image whose upload image would pass the most a board takes, brought in bare
    // or inside an application file.
    void unuploadableImageIsRefusedAtImport_data()
    {
        // The same oversized image, either as a bare .elf or wrapped in an application file; both
        // ways must be refused.
        QTest::addColumn<bool>("applicationFile");
        QTest::newRow("bare ELF file") << false;
        QTest::newRow("application file") << true;
    }
    void unuploadableImageIsRefusedAtImport()
    {
        QFETCH(bool, applicationFile);
        // The first loadable segment takes 80 MiB in memory: its upload image would be as large.
        QByteArray image = m_elf;
        // Bytes 28 to 31 of a 32-bit ELF header hold the offset of the program header table,
        // little-endian.
        const quint32 programHeaders = qFromLittleEndian<quint32>(image.constData() + 28);
        // Offset 20 of a 32-bit program header is p_memsz: the first entry now asks for 80 << 20
        // bytes, 80 MiB, which is over the 64 MiB a board takes.
        image.replace(programHeaders + 20, 4, le32(80u << 20));
        QString source = QDir(m_outside).filePath(QStringLiteral("huge.elf"));
        if (applicationFile) {
            AppFileBytes::Fields fields;
            fields.firmwareNumber = 0;
            source = writeApplicationFile(m_outside, QStringLiteral("huge[1.0].hapbf"), fields, image);
        } else {
            QVERIFY(ExternalTools::writeFile(source, image));
        }
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("cannot be uploaded to a board")));
        AppFile *file = make(source);
        QVERIFY(!file->isValid());
        // Besides being invalid, the file reports its import as failed, and nothing was copied
        // into the folder.
        QVERIFY(file->importFailed());
        QCOMPARE(folderEntries(), QStringList());
        const QList<Notice> list = notices();
        QCOMPARE(list.size(), 1);
        QCOMPARE(list[0].title, QStringLiteral("Importing binary failed"));
        QVERIFY2(list[0].message.startsWith(QStringLiteral("Could not add the binary into the binary list. ")),
                 qPrintable(list[0].message));
        QVERIFY2(list[0].message.contains(QStringLiteral("cannot be uploaded to a board: its upload image would be "
                                                         "larger than 64 MiB")),
                 qPrintable(list[0].message));
    }

    // Each row feeds progress values, then an optional final state, and lists every
    // UploadProgressChanged value expected. UpdateFinished adds a last 1.0 and one uploadFinished.
    // TimedOut, UpdateError and AppStillRunning report 0 and end the upload. A state that is not
    // final changes nothing.
    void uploadProgress_data()
    {
        QTest::addColumn<QList<float>>("progress");
        QTest::addColumn<int>("finalState"); // -1: none
        QTest::addColumn<QList<float>>("reported");
        QTest::addColumn<float>("shown");
        QTest::addColumn<int>("finished");
        QTest::addColumn<bool>("uploading");
        using F = QList<float>;
        // All is sent, but the board has not answered yet.
        QTest::newRow("progress to the end") << F{0.25f, 1.0f} << -1 << F{0.25f, 1.0f} << 1.0f << 0 << true;
        QTest::newRow("progress under way") << F{0.5f} << -1 << F{0.5f} << 0.5f << 0 << true;
        QTest::newRow("finished") << F{0.5f, 1.0f} << int(SoftwareUpdate::UpdateFinished) << F{0.5f, 1.0f, 1.0f} << 1.0f
                                  << 1 << false;
        QTest::newRow("timed out") << F{0.5f} << int(SoftwareUpdate::TimedOut) << F{0.5f, 0.0f} << 0.0f << 0 << false;
        QTest::newRow("error") << F{0.5f} << int(SoftwareUpdate::UpdateError) << F{0.5f, 0.0f} << 0.0f << 0 << false;
        QTest::newRow("application still running")
            << F{} << int(SoftwareUpdate::AppStillRunning) << F{0.0f} << 0.0f << 0 << false;
        QTest::newRow("an intermediate state")
            << F{0.5f} << int(SoftwareUpdate::SendBinaryData) << F{0.5f} << 0.5f << 0 << true;
    }
    void uploadProgress()
    {
        QFETCH(QList<float>, progress);
        QFETCH(int, finalState);
        QFETCH(QList<float>, reported);
        QFETCH(float, shown);
        QFETCH(int, finished);
        QFETCH(bool, uploading);
        AppFile *file = make(elfPath());
        QSignalSpy progressSpy(file, &AppFile::UploadProgressChanged);
        QSignalSpy finishedSpy(file, &AppFile::uploadFinished);
        file->uploadProgressUpdated(0.3f); // not uploading yet: nothing to report
        QCOMPARE(progressSpy.size(), 0);
        // flashAppFile marks the file uploading; only from here on are progress values reported.
        file->flashAppFile();
        QVERIFY(file->isUploading());
        for (const float p : progress)
            file->uploadProgressUpdated(p);
        if (finalState >= 0)
            file->uploadStateUpdated(SoftwareUpdate::UpdateState(finalState));
        QList<float> seen;
        for (const QList<QVariant> &signal : progressSpy)
            seen.append(signal.at(0).toFloat());
        QCOMPARE(seen, reported);
        QCOMPARE(file->getUpdateProgress(), shown);
        QCOMPARE(finishedSpy.size(), finished);
        QCOMPARE(file->isUploading(), uploading);
    }

    // setFileName renames the file on disk inside the folder, keeping the .hapbf extension. It
    // refuses names that are taken or empty, ".." and names that would leave the folder or make a
    // subfolder.
    void renaming()
    {
        AppFile *file = make(elfPath(), QStringLiteral("1.0"));
        QVERIFY(file->isValid());
        QVERIFY(ExternalTools::writeFile(QDir(m_folder).filePath(QStringLiteral("taken.hapbf")), "other"));
        QSignalSpy renamed(file, &AppFile::FileNameChanged);

        file->setFileName(QStringLiteral("balance test"));
        QCOMPARE(renamed.size(), 1);
        QCOMPARE(renamed[0][0].toString(), QStringLiteral("balance test"));
        QCOMPARE(file->getFileName(), QStringLiteral("balance test"));
        QCOMPARE(file->filePath(), QDir(m_folder).filePath(QStringLiteral("balance test.hapbf")));
        QVERIFY(QFileInfo::exists(file->filePath()));
        // The program's own rename leaves the file the listed build: it is not read again.
        QVERIFY(file->isAsListed());

        // Each refusal keeps the old name and emits no FileNameChanged.
        for (const QString &refused : {QStringLiteral("taken"), QStringLiteral("../escaped"), QStringLiteral("a/b"),
                                       QString(), QStringLiteral("..")}) {
            file->setFileName(refused);
            QCOMPARE(file->getFileName(), QStringLiteral("balance test"));
        }
        QCOMPARE(renamed.size(), 1);
        QCOMPARE(folderEntries(), (QStringList{"balance test.hapbf", "taken.hapbf"}));
        // The "../escaped" attempt created nothing in the folder's parent.
        QVERIFY(!QFileInfo::exists(m_dir->filePath(QStringLiteral("escaped.hapbf"))));
        QCOMPARE(notices().size(), 1); // equal notices are merged
        QCOMPARE(notices()[0].title, QStringLiteral("Binary renaming failed"));
        QCOMPARE(notices()[0].message, QStringLiteral("Renaming binary file failed. Try again with a different name."));
    }

    // deleteAppFile moves the file into the user's trash and asks the list, through RequestDelete,
    // to drop the entry.
    void deletingMovesToTheTrash()
    {
        AppFile *file = make(elfPath(), QStringLiteral("1.0"));
        QVERIFY(file->isValid());
        QSignalSpy deleted(file, &AppFile::RequestDelete);
        file->deleteAppFile();
        QCOMPARE(deleted.size(), 1);
        QCOMPARE(deleted[0][0].value<AppFile *>(), file);
        QVERIFY(folderEntries().isEmpty());
        // The freedesktop trash under the generic data location; the file keeps its name there.
        const QString trash = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Trash/files";
        QVERIFY(QFileInfo::exists(trash + "/two_segments[1.0].hapbf"));

        AppFile *listed = make(elfPath(), QStringLiteral("2.0"));
        QSignalSpy listDeleted(listed, &AppFile::RequestDelete);
        // deleteWithoutNotify removes the file without RequestDelete. deleteAppFromList then emits
        // the signal, so the list drops the entry, and the folder stays empty.
        listed->deleteWithoutNotify();
        QCOMPARE(listDeleted.size(), 0);
        listed->deleteAppFromList();
        QCOMPARE(listDeleted.size(), 1);
        QVERIFY(folderEntries().isEmpty());
    }

    // selectedChanged fires only on a real change: true, then true again with no signal, then
    // false, gives two signals.
    void selection()
    {
        AppFile *file = make(elfPath());
        QSignalSpy selected(file, &AppFile::selectedChanged);
        file->setSelected(true);
        file->setSelected(true);
        file->setSelected(false);
        QCOMPARE(selected.size(), 2);
        QCOMPARE(file->getSelected(), false);
    }

    // Sizes are rounded to the nearest whole unit of 1024: 100 bytes gives 0KB, 512 bytes is half
    // a KiB and gives 1KB, and 2.5 MiB gives 3MB. The next unit is used once the value reaches
    // 1024 of the one below.
    void sizeText_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("100 bytes") << qint64(100) << "0KB";
        QTest::newRow("512 bytes") << qint64(512) << "1KB";
        QTest::newRow("1023 KiB") << qint64(1023) * 1024 << "1023KB";
        QTest::newRow("1 MiB") << (qint64(1) << 20) << "1MB";
        QTest::newRow("2.5 MiB") << qint64(5) * 512 * 1024 << "3MB";
        QTest::newRow("3 GiB") << qint64(3) * 1024 * 1024 * 1024 << "3GB";
    }
    void sizeText()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(AppFile::sizeText(bytes), text);
    }
};

HALVORA_TEST_GUILESS_MAIN(tst_AppFile)
#include "tst_AppFile.moc"
