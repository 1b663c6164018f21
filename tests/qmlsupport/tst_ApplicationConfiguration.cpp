/*
 * Tests ApplicationConfiguration, which reads a JSON object from a file into keyed values.
 * readFrom returns whether a file gave an object and warns otherwise. getConfiguration looks up a
 * key and yields an invalid QVariant for an unknown or empty key. Most cases write their file into
 * one temporary folder. The last test uses the default constructor, which reads appconfig.json
 * from the user's configuration folder for the organisation and application names set in
 * initTestCase.
 */
#include "ApplicationConfiguration.h"
#include "RegisteredTest.h"
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

class tst_ApplicationConfiguration : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_folder;

    // Writes the content to a file in the test's folder and returns its path. It returns an empty
    // string when opening fails or fewer bytes were written, and callers check for that before
    // use.
    QString fixture(const QString &name, const QByteArray &content)
    {
        const QString path = m_folder.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
            return {};
        return path;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_folder.isValid());
        // AppConfigLocation is built from these two names, so they must be set before any test
        // asks for the user's configuration folder.
        QCoreApplication::setOrganizationName(QStringLiteral("Ostrel"));
        QCoreApplication::setApplicationName(QStringLiteral("Halvora Lab"));
    }

    void files_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("warning");
        QTest::addColumn<QVariantMap>("expected");

        const QString broken = QStringLiteral("Configuration file is not correctly formatted.");
        QTest::newRow("an object")
            << QByteArray("{\"name\": \"bench\", \"retries\": 3, \"nested\": {\"on\": true}, \"list\": [1, \"a\"]}")
            << QString()
            << QVariantMap{{"name", "bench"},
                           {"retries", 3},
                           {"nested", QVariantMap{{"on", true}}},
                           {"list", QVariantList{1, "a"}}};
        QTest::newRow("an empty object") << QByteArray("{}") << QString() << QVariantMap();
        // Valid JSON whose top level is not an object is refused with the same warning as
        // unparseable text.
        QTest::newRow("an array") << QByteArray("[1, 2]") << broken << QVariantMap();
        QTest::newRow("a bare number") << QByteArray("7") << broken << QVariantMap();
        QTest::newRow("broken JSON") << QByteArray("{\"name\": ") << broken << QVariantMap();
        // Extra text after a complete object makes the whole file fail, not just the tail.
        QTest::newRow("trailing garbage") << QByteArray("{\"name\": \"x\"} trailing") << broken << QVariantMap();
        QTest::newRow("an empty file") << QByteArray() << broken << QVariantMap();
        // The explicit length keeps the leading zero byte; without it the array would stop at the
        // first NUL and be empty.
        QTest::newRow("binary noise") << QByteArray("\x00\xff\xfe{\x01", 5) << broken << QVariantMap();
    }
    void files()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, warning);
        QFETCH(QVariantMap, expected);
        // Each row gets its own file, named after its data tag, so rows never read each other's
        // content.
        const QString path = fixture(QStringLiteral("%1.json").arg(QTest::currentDataTag()), content);
        QVERIFY(!path.isEmpty());

        ApplicationConfiguration configuration(nullptr);
        // ignoreMessage must come before the message. If the warning never comes the test fails,
        // so this also proves the warning is given.
        if (!warning.isEmpty())
            QTest::ignoreMessage(QtWarningMsg, qPrintable(warning));
        QCOMPARE(configuration.readFrom(path), warning.isEmpty());
        for (auto it = expected.cbegin(); it != expected.cend(); ++it)
            QCOMPARE(configuration.getConfiguration(it.key()), it.value());
        QVERIFY(!configuration.getConfiguration(QStringLiteral("absent")).isValid());
        // An empty key finds nothing, even when the file was read.
        QVERIFY(!configuration.getConfiguration().isValid());
    }

    void aMissingFile()
    {
        ApplicationConfiguration configuration(nullptr);
        QTest::ignoreMessage(QtWarningMsg, "Could not open config file");
        QVERIFY(!configuration.readFrom(m_folder.filePath(QStringLiteral("none.json"))));
        QVERIFY(!configuration.getConfiguration(QStringLiteral("name")).isValid());
    }

    // A file that is no regular file of a configuration's size is left out, never read
    // without end (a link to a device that reads as /dev/zero does, made by the test)
    // nor waited on.
    void anUnreadableFileIsLeftOut()
    {
        const QString path = m_folder.filePath(QStringLiteral("zero.json"));
        QString skip;
        if (!makeDeviceNode(m_folder.filePath(QStringLiteral("zero")), &skip))
            QSKIP(qPrintable(skip));
        // The configuration path is a link, so the check must look through it to the device node
        // it leads to; the expected warning names the link's own file name.
        QVERIFY(QFile::link(m_folder.filePath(QStringLiteral("zero")), path));
        ApplicationConfiguration configuration(nullptr);
        QTest::ignoreMessage(QtWarningMsg, "Leaving out the config file: zero.json is a device, not a file.");
        QVERIFY(!configuration.readFrom(path));
        QVERIFY(!configuration.getConfiguration(QStringLiteral("name")).isValid());
    }

    // The configuration comes from "appconfig.json" in the user's configuration
    // folder of the program; without it, the folder is still made.
    void theUsersConfigurationFile()
    {
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
        // The folder is deleted next, so this first checks that it lies under the test's
        // XDG_CONFIG_HOME.
        QVERIFY(folder.startsWith(qEnvironmentVariable("XDG_CONFIG_HOME")));
        QDir(folder).removeRecursively();

        // The default constructor reads at once, so the missing-file warning has to be expected
        // before it is built.
        QTest::ignoreMessage(QtWarningMsg, "Could not open config file");
        {
            ApplicationConfiguration withoutFile;
            QVERIFY(!withoutFile.getConfiguration(QStringLiteral("name")).isValid());
        }
        // The folder exists after the first instance although no file was there, so building the
        // configuration creates it.
        QVERIFY(QFileInfo(folder).isDir());

        QFile file(folder + "/appconfig.json");
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("{\"name\": \"from the user's file\"}");
        file.close();
        ApplicationConfiguration withFile;
        QCOMPARE(withFile.getConfiguration(QStringLiteral("name")).toString(), QStringLiteral("from the user's file"));
    }
};

HALVORA_TEST_GUILESS_MAIN(tst_ApplicationConfiguration)
#include "tst_ApplicationConfiguration.moc"
