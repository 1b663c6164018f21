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
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/stat.h>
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

    // The units the program compiled, cut to half their size (a disk that filled, a
    // home folder copied short), one of them a pipe, are no crash and no hang: the next
    // start sets them aside and loads its window. So does a start after one that ended
    // before its window was loaded.
    void aDamagedCacheIsNoCrash()
    {
        const QString cacheRoot = qEnvironmentVariable("XDG_CACHE_HOME")
                                  + QStringLiteral("/Ostrel/Halvora Lab/qmlcache");
        QDir(cacheRoot).removeRecursively();
        const auto runsItsWindow = [](const QString &what) {
            RunningProgram program(HALVORA_LAB_EXECUTABLE);
            program.process().setProcessChannelMode(QProcess::ForwardedChannels);
            if (!program.start({}))
                return QStringLiteral("%1: the program did not start").arg(what);
            // A start held for good is the fault; the window comes within seconds.
            if (program.waitForLogLine(QRegularExpression(QStringLiteral("\\] Main window loaded ")), 120000) < 0)
                return QStringLiteral("%1: the main window did not load").arg(what);
            if (!program.terminate() || program.process().exitCode() != 0)
                return QStringLiteral("%1: the program did not end cleanly").arg(what);
            return QString();
        };
        QString problem = runsItsWindow(QStringLiteral("the first start"));
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        QString folder;
        QStringList units;
        for (const QString &name : QDir(cacheRoot).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            units = QDir(cacheRoot + '/' + name)
                        .entryList({QStringLiteral("*.qmlc"), QStringLiteral("*.jsc")}, QDir::Files);
            if (!units.isEmpty()) {
                folder = cacheRoot + '/' + name;
                break;
            }
        }
        if (folder.isEmpty())
            QSKIP("the engine kept no compiled unit of the program: there is nothing to damage");

        for (const QString &unit : std::as_const(units)) {
            QFile file(folder + '/' + unit);
            QVERIFY(file.resize(file.size() / 2));
        }
        const QString pipe = folder + '/' + units.constFirst();
        QVERIFY(QFile::remove(pipe));
        QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        problem = runsItsWindow(QStringLiteral("a start over units cut short and a pipe"));
        QVERIFY2(problem.isEmpty(), qPrintable(problem));

        // A start that ended before its window loaded left its mark (a process that is gone).
        QProcess ended;
        ended.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("echo $$")});
        QVERIFY(ended.waitForFinished(30000));
        const QByteArray endedProcess = ended.readAllStandardOutput().trimmed();
        QVERIFY(endedProcess.toLongLong() > 0);
        QFile marker(folder + QStringLiteral("/.starting"));
        QVERIFY(marker.open(QIODevice::WriteOnly));
        marker.write(endedProcess);
        marker.close();
        problem = runsItsWindow(QStringLiteral("a start after one that did not load"));
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        QVERIFY2(!QDir(cacheRoot).entryList({QStringLiteral("*.crashed-*")}, QDir::Dirs).isEmpty(),
                 "the folder of the start that did not load was not set aside");
        QVERIFY2(!QFileInfo::exists(folder + QStringLiteral("/.starting")), "a loaded start left its mark");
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
        QTemporaryDir chosen; // the start leaves its mark in the folder
        qputenv("QML_DISK_CACHE_PATH", QFile::encodeName(chosen.path()));
        const QString identity = qmlcache::buildIdentity();
        QCOMPARE(qmlcache::folderFor(identity), chosen.path() + '/' + identity);
        qmlcache::useFolderOfThisBuild();
        QCOMPARE(qEnvironmentVariable("QML_DISK_CACHE_PATH"), chosen.path() + '/' + identity);
        qmlcache::useFolderOfThisBuild();
        QCOMPARE(qEnvironmentVariable("QML_DISK_CACHE_PATH"), chosen.path() + '/' + identity);
        if (before.isNull())
            qunsetenv("QML_DISK_CACHE_PATH");
        else
            qputenv("QML_DISK_CACHE_PATH", before);
    }

    // What the engine would map of its folder is whole, or set aside: units cut short
    // (at every length short of the whole), pipes, folders and links under a unit's
    // name; whole units and other files stay.
    void unitsThatAreNotWholeAreSetAside()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        // A unit as the engine writes it: its magic, then its whole size at byte 24.
        QByteArray unit("qv4cdata");
        unit.append(QByteArray(16, '\x01'));
        const quint32 size = 4096;
        for (int shift = 0; shift < 32; shift += 8)
            unit.append(char((size >> shift) & 0xFF));
        unit.append(QByteArray(int(size) - unit.size(), '\x02'));
        const auto write = [&folder](const QString &name, const QByteArray &bytes) {
            QFile file(folder.filePath(name));
            return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
        };
        QVERIFY(write(QStringLiteral("whole.qmlc"), unit));
        QVERIFY(write(QStringLiteral("whole.jsc"), unit));
        QVERIFY(write(QStringLiteral("other.txt"), unit.left(3)));
        QStringList damaged;
        for (const int length : {0, 7, 8, 27, 28, 2048, 4095}) {
            const QString name = QStringLiteral("cut%1.qmlc").arg(length);
            QVERIFY(write(name, unit.left(length)));
            damaged << name;
        }
        QVERIFY(write(QStringLiteral("longer.qmlc"), unit + "x"));
        damaged << QStringLiteral("longer.qmlc");
        QVERIFY(write(QStringLiteral("othermagic.qmlc"), QByteArray("qv4cdatX") + unit.mid(8)));
        damaged << QStringLiteral("othermagic.qmlc");
        QCOMPARE(::mkfifo(QFile::encodeName(folder.filePath(QStringLiteral("pipe.qmlc"))).constData(), 0600), 0);
        damaged << QStringLiteral("pipe.qmlc");
        QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("folder.jsc")));
        damaged << QStringLiteral("folder.jsc");
        QVERIFY(QFile::link(folder.filePath(QStringLiteral("whole.qmlc")),
                            folder.filePath(QStringLiteral("link.qmlc"))));
        damaged << QStringLiteral("link.qmlc");

        QStringList setAside = qmlcache::setAsideDamagedUnits(folder.path());
        setAside.sort();
        damaged.sort();
        QCOMPARE(setAside, damaged);
        QStringList left = QDir(folder.path()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
        left.sort();
        QCOMPARE(left, (QStringList{"other.txt", "set-aside", "whole.jsc", "whole.qmlc"}));
        QCOMPARE(qmlcache::setAsideDamagedUnits(folder.path()), QStringList());
    }
};

HALVORA_TEST_GUILESS_MAIN(tst_QmlCacheFolder)
#include "tst_QmlCacheFolder.moc"
