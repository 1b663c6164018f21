#include "HeldFileLock.h"
#include "RegisteredTest.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

// A claim that lasts exactly as long as its holder: never two holders, and a holder
// that was killed holds nothing, whatever its lock file says.
class tst_HeldFileLock : public QObject
{
    Q_OBJECT

private slots:
    void oneHolderAtATime()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath("log.hlf.part.lock");
        HeldFileLock first(path);
        QCOMPARE(first.tryLock(), HeldFileLock::Outcome::Taken);
        HeldFileLock second(path);
        QCOMPARE(second.tryLock(), HeldFileLock::Outcome::HeldElsewhere);
        first.unlock();
        QVERIFY(!QFileInfo::exists(path));
        QCOMPARE(second.tryLock(), HeldFileLock::Outcome::Taken);
        QCOMPARE(first.tryLock(), HeldFileLock::Outcome::HeldElsewhere);
    }

    // Another process holds the claim until it is killed; what its file holds does
    // not matter, only whether its holder is there.
    void aKilledHolderHoldsNothing()
    {
        const QString flock = QStandardPaths::findExecutable("flock");
        if (flock.isEmpty())
            QSKIP("no flock(1) to hold a claim from another process");
        QTemporaryDir folder;
        const QString path = folder.filePath("log.hlf.part.lock");
        // The shell takes the lock on its own descriptor and becomes the sleep that keeps
        // it: one process, so that killing it ends the only holder.
        QProcess holder;
        holder.start("/bin/sh", {"-c", "exec 9>\"$1\" && \"$2\" 9 && echo held && exec sleep 600", "sh", path, flock});
        QVERIFY(holder.waitForReadyRead(30000));
        HeldFileLock claim(path);
        QCOMPARE(claim.tryLock(), HeldFileLock::Outcome::HeldElsewhere);
        holder.kill();
        QVERIFY(holder.waitForFinished(30000));
        QCOMPARE(claim.tryLock(), HeldFileLock::Outcome::Taken);
    }

    // A lock file left with this very process's ID in it, as a sandboxed program that
    // was killed leaves one (every program there is process 1), is no claim.
    void aLeftFileNamingARunningProcessIsNoClaim()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath("log.hlf.part.lock");
        QFile left(path);
        QVERIFY(left.open(QIODevice::WriteOnly));
        left.write(QByteArray::number(QCoreApplication::applicationPid()) + "\nhalvora-lab\nlocalhost\n");
        left.close();
        HeldFileLock claim(path);
        QCOMPARE(claim.tryLock(), HeldFileLock::Outcome::Taken);
    }

    // What is no file is not taken for one, and is left as it is.
    void onlyARegularFileIsALock()
    {
        QTemporaryDir folder;
        const QString pipe = folder.filePath("pipe.lock");
        QVERIFY(::mkfifo(QFile::encodeName(pipe).constData(), 0600) == 0);
        QString error;
        HeldFileLock onPipe(pipe);
        QCOMPARE(onPipe.tryLock(&error), HeldFileLock::Outcome::Failed);
        QVERIFY2(error.contains("no regular file"), qPrintable(error));
        onPipe.unlock();
        QVERIFY(QFileInfo(pipe).exists());

        const QString link = folder.filePath("link.lock");
        QVERIFY(QFile::link(folder.filePath("elsewhere"), link));
        HeldFileLock onLink(link);
        QCOMPARE(onLink.tryLock(&error), HeldFileLock::Outcome::Failed);
        QVERIFY(!QFileInfo::exists(folder.filePath("elsewhere")));
    }
};

HALVORA_TEST_GUILESS_MAIN(tst_HeldFileLock)
#include "tst_HeldFileLock.moc"
