// The binary list screen under QtQuickTest, over a real binary manager on folders of
// its own, with helpers that fill its list from the ELF fixtures.
// First: QtQuickTest reads QUICK_TEST_SOURCE_DIR as it is included.
#include "HalvoraTestPaths.h"
#include "TestFolders.h"
#include "TextAudit.h"
#include "HurriedHand.h"
#include "AppBinaryManager.h"
#include "AppFile.h"
#include "ApplicationFolders.h"

#include "support/Readelf.h"

#include <QDir>
#include <QElapsedTimer>
#include <QQmlContext>
#include <QQmlEngine>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QtQuickTest>

#include <atomic>
#include <memory>
#include <optional>

// Holds the reading of the binaries folder's files while the test says so (or 30 s).
class HeldReading
{
public:
    std::optional<QByteArray> read(const QString &path)
    {
        QElapsedTimer clock;
        clock.start();
        while (m_held && clock.elapsed() < 30000)
            QThread::msleep(10);
        return AppFile::readDigest(path);
    }
    void hold(bool held) { m_held = held; }

private:
    std::atomic_bool m_held{false};
};

class BinListFixtures : public QObject
{
    Q_OBJECT

public:
    BinListFixtures(AppBinaryManager *manager, HeldReading *reading)
        : m_manager(manager)
        , m_reading(reading)
    {
    }

    // A binary copied into the binaries folder, as another program would put it there,
    // while its reading is held until releaseReading().
    Q_INVOKABLE void placeWhileReadingHeld()
    {
        m_reading->hold(true);
        const QString placed = QDir(m_manager->binariesFolder()).filePath(QStringLiteral("placed.hapbf"));
        AppFile copy(nullptr, elfFixture(QStringLiteral("two_segments.elf")), QStringLiteral("1.0"),
                     QStringLiteral("id-placed"), QStringLiteral("Unknown"), 0, QDir::temp().path(), m_noFirmware,
                     m_noTarget, m_noBuild);
        if (!copy.isValid() || !QFile::copy(copy.filePath(), placed))
            qWarning("The binary could not be placed");
        QFile::remove(copy.filePath());
        m_manager->handleFolderChanged();
    }
    Q_INVOKABLE void releaseReading() { m_reading->hold(false); }

    // count binaries from the three fixtures in turn, each with its own build ID; back
    // once they are listed.
    Q_INVOKABLE void addBinaries(int count)
    {
        static const QStringList names{"two_segments", "appinfo", "plain_link"};
        for (int i = 0; i < count; ++i) {
            m_manager->pushElfBinaryFromUri(elfFixture(names.at(i % 3) + ".elf"), QStringLiteral("1.%1").arg(m_next),
                                            QStringLiteral("id-%1").arg(m_next), QStringLiteral("Unknown"), 0);
            ++m_next;
        }
        // Thirty imports took over 30 s in the sanitized suite run twelve tests at a time;
        // a stall of its own would still show within two minutes.
        if (!QTest::qWaitFor([this] { return !m_manager->isImporting(); }, 120000))
            qWarning("The binaries were not listed in time");
    }
    // A binary as a link hands it over, with the link's version; back once it is listed.
    Q_INVOKABLE void addFromLink(const QString &version)
    {
        m_manager->pushElfBinaryFromUri(elfFixture(QStringLiteral("two_segments.elf")), version,
                                        QStringLiteral("id-%1").arg(m_next++), QStringLiteral("Unknown"), 0);
        if (!QTest::qWaitFor([this] { return !m_manager->isImporting(); }, 30000))
            qWarning("The binary was not listed in time");
    }
    Q_INVOKABLE QUrl elfUrl(const QString &name) const { return QUrl::fromLocalFile(elfFixture(name + ".elf")); }
    Q_INVOKABLE QUrl textFileUrl() const
    {
        const QString path = QDir::temp().filePath(QStringLiteral("notes.hapbf"));
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write("not a binary\n");
        return QUrl::fromLocalFile(path);
    }
    Q_INVOKABLE int trashCount() const
    {
        return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Trash/files")
            .entryList(QDir::Files)
            .size();
    }
    // A role's values in the order the screen shows the rows.
    Q_INVOKABLE QVariantList shownValues(const QByteArray &role) const
    {
        QVariantList values;
        QSortFilterProxyModel *list = m_manager->getAppBinaryList();
        const int r = m_manager->appFiles()->roleForName(role);
        for (int row = 0; row < list->rowCount(); ++row)
            values << list->index(row, 0).data(r);
        return values;
    }
    Q_INVOKABLE QObject *binaryAt(int row) const
    {
        QSortFilterProxyModel *list = m_manager->getAppBinaryList();
        return list->index(row, 0).data(Qt::UserRole).value<QObject *>();
    }
    Q_INVOKABLE void reset()
    {
        // Imports a test left under way (it failed before they ended) would land in the
        // next test's list.
        if (!QTest::qWaitFor([this] { return !m_manager->isImporting(); }, 120000))
            qWarning("The last test's imports did not end");
        m_manager->removeAll();
        QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Trash").removeRecursively();
        m_manager->setFilterQuery(QString());
        m_manager->setSortColumn("createDate", Qt::DescendingOrder);
    }

private:
    AppBinaryManager *m_manager;
    HeldReading *m_reading;
    int m_next = 0;
    const qint32 m_noFirmware = -1;
    const qint32 m_noTarget = 0;
    const QByteArray m_noBuild;
};

class BinListTestSetup : public QObject
{
    Q_OBJECT

public slots:
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        engine->addImportPath(HALVORA_QML_IMPORT_DIR);
        m_manager = std::make_unique<AppBinaryManager>(nullptr, ApplicationFolders::instance(),
                                                       [this](const QString &path) { return m_reading.read(path); });
        m_fixtures = std::make_unique<BinListFixtures>(m_manager.get(), &m_reading);
        engine->rootContext()->setContextProperty(QStringLiteral("binManager"), m_manager.get());
        engine->rootContext()->setContextProperty(QStringLiteral("fixtures"), m_fixtures.get());
        engine->rootContext()->setContextProperty(QStringLiteral("textAudit"), new TextAudit(engine));
        engine->rootContext()->setContextProperty(QStringLiteral("testFolders"), new TestFolders(engine));
        engine->rootContext()->setContextProperty(QStringLiteral("hurriedHand"), new HurriedHand(engine));
    }
    void cleanupTestCase()
    {
        m_reading.hold(false);
        m_fixtures.reset();
        m_manager.reset();
    }

private:
    HeldReading m_reading;
    std::unique_ptr<AppBinaryManager> m_manager;
    std::unique_ptr<BinListFixtures> m_fixtures;
};

QUICK_TEST_MAIN_WITH_SETUP(tst_BinList, BinListTestSetup)

#include "BinListTestMain.moc"
