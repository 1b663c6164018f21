// What the QML engine compiled for one build is never run by another.
#include "HalvoraTestPaths.h"
#include "PropertyCheck.h"
#include "QmlCacheFolder.h"
#include "RegisteredTest.h"
#include "RunningProgram.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <map>
#include <string>

namespace {

namespace qmlcache = halvora::qmlcache;

// The name the engine gives the compiled file of a source, in whichever cache folder.
QString compiledFileName(const QString &sourcePath, const QString &suffix)
{
    return QString::fromLatin1(QCryptographicHash::hash(sourcePath.toUtf8(), QCryptographicHash::Sha1).toHex())
           + QLatin1Char('.') + suffix;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A tree of files as a resource folder holds them: path below the root, bytes.
using Tree = std::map<std::string, std::string>;

QString identityOf(const Tree &tree)
{
    QTemporaryDir root;
    for (const auto &[path, bytes] : tree)
        writeFile(root.filePath(QString::fromStdString(path)), QByteArray::fromStdString(bytes));
    return qmlcache::buildIdentity(root.path() + QLatin1Char('/'));
}

// Trees whose compiled files differ with each other only where a case changes them.
rc::Gen<Tree> trees()
{
    const auto names = rc::gen::element<std::string>("Main.qml", "Qml/Main.qml", "Qml/Dialog.qml",
                                                     "StagingTools/GUI/Row.qml", "Qml/Clearance.js", "qmldir",
                                                     "Images/Icon.png", "Qml/notes.txt");
    return rc::gen::container<Tree>(names, rc::gen::string<std::string>());
}

bool isCompiled(const std::string &path)
{
    return !path.ends_with(".png") && !path.ends_with(".txt");
}

} // namespace

class tst_QmlCacheFolder : public QObject
{
    Q_OBJECT

private slots:
    // A user updates the program: the earlier build compiled its own main window into
    // the cache, under the same resource path and time as this build's. This build
    // starts and runs its own screens.
    void programRunsItsOwnScreensOverAnotherBuildsCache()
    {
        // Where the earlier builds kept their compiled screens, and where this build
        // keeps them unless told otherwise.
        const QString cacheRoot = qEnvironmentVariable("XDG_CACHE_HOME")
                                  + QStringLiteral("/Ostrel/Halvora Lab/qmlcache");
        QProcess writer;
        writer.setProcessChannelMode(QProcess::ForwardedChannels);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QML_DISK_CACHE_PATH"), cacheRoot);
        writer.setProcessEnvironment(environment);
        writer.start(HALVORA_QML_CACHE_WRITER, {HALVORA_ANOTHER_BUILDS_SCREENS, QStringLiteral("qrc:/Qml/Main.qml")});
        QVERIFY(writer.waitForFinished(120000));
        QCOMPARE(writer.exitCode(), 0);
        QVERIFY2(QFileInfo::exists(cacheRoot + QLatin1Char('/')
                                   + compiledFileName(QStringLiteral(":/Qml/Main.qml"), QStringLiteral("qmlc"))),
                 "the engine kept nothing of what it compiled");

        RunningProgram program(HALVORA_LAB_EXECUTABLE);
        program.process().setProcessChannelMode(QProcess::ForwardedChannels);
        QVERIFY(program.start({}));
        QVERIFY2(program.waitForMainWindow(), "the program did not load its main window");
        for (const QString &line : program.logLines())
            QVERIFY2(!line.contains(QLatin1String("another build")), qPrintable(line));
        ::kill(pid_t(program.process().processId()), SIGTERM);
        QVERIFY(program.process().waitForFinished(120000));
        QCOMPARE(program.process().exitCode(), 0);
        for (const QString &line : program.logLines())
            QVERIFY2(!line.contains(QLatin1String("another build")), qPrintable(line));
    }

    // The folder changes with every byte and path of what the engine compiles, and
    // with nothing else.
    void identityFollowsWhatTheEngineCompiles()
    {
        HALVORA_CHECK_RULE("two builds share a folder exactly when they carry the same compiled files", [] {
            const Tree first = *trees();
            Tree second = first;
            const int change = *rc::gen::inRange(0, 5);
            if (change == 0 && !second.empty()) {
                RC_TAG("a byte of a file changed");
                auto it = std::next(second.begin(), *rc::gen::inRange<std::size_t>(0, second.size()));
                it->second += 'x';
            } else if (change == 1) {
                RC_TAG("a file added or replaced");
                second.insert_or_assign(*rc::gen::element<std::string>("Qml/New.qml", "Qml/Main.qml", "x.png"),
                                        *rc::gen::string<std::string>());
            } else if (change == 2 && !second.empty()) {
                RC_TAG("a file removed");
                second.erase(std::next(second.begin(), *rc::gen::inRange<std::size_t>(0, second.size())));
            } else if (change == 3 && !second.empty()) {
                RC_TAG("a file moved to another path");
                auto it = std::next(second.begin(), *rc::gen::inRange<std::size_t>(0, second.size()));
                const std::string bytes = it->second;
                const std::string path = "Moved/" + it->first;
                second.erase(it);
                second[path] = bytes;
            } else if (change == 4 && !second.empty()) {
                RC_TAG("bytes moved between a name and its content");
                auto it = std::next(second.begin(), *rc::gen::inRange<std::size_t>(0, second.size()));
                const std::string bytes = "l" + it->second;
                const std::string path = it->first.substr(0, it->first.size() - 4) + "l.qml";
                second.erase(it);
                second[path] = bytes;
            } else {
                RC_TAG("nothing changed");
            }
            auto compiledOnly = [](const Tree &tree) {
                Tree compiled;
                for (const auto &[path, bytes] : tree) {
                    if (isCompiled(path))
                        compiled[path] = bytes;
                }
                return compiled;
            };
            RC_ASSERT((identityOf(first) == identityOf(second)) == (compiledOnly(first) == compiledOnly(second)));
        });
    }

    // A program started by this one inherits the folder chosen for this build rather
    // than a folder below it.
    void folderIsChosenOnce()
    {
        const QByteArray before = qgetenv("QML_DISK_CACHE_PATH");
        qputenv("QML_DISK_CACHE_PATH", "/somewhere/chosen");
        const QString identity = qmlcache::buildIdentity();
        QCOMPARE(qmlcache::folderFor(identity), QStringLiteral("/somewhere/chosen/") + identity);
        qmlcache::useFolderOfThisBuild();
        QCOMPARE(qEnvironmentVariable("QML_DISK_CACHE_PATH"), QStringLiteral("/somewhere/chosen/") + identity);
        qmlcache::useFolderOfThisBuild();
        QCOMPARE(qEnvironmentVariable("QML_DISK_CACHE_PATH"), QStringLiteral("/somewhere/chosen/") + identity);
        if (before.isNull())
            qunsetenv("QML_DISK_CACHE_PATH");
        else
            qputenv("QML_DISK_CACHE_PATH", before);
    }
};

HALVORA_TEST_GUILESS_MAIN(tst_QmlCacheFolder)
#include "tst_QmlCacheFolder.moc"
