// Which board log a file of the library is the copy of: the one whose header it
// carries, whatever its name says and whether or not the records of downloads are kept.
#include "BoardLogFiles.h"
#include "DownloadedCopies.h"
#include "LogBoardRig.h"
#include "OstDeviceLogEntry.h"
#include "PropertyCheck.h"
#include "RegisteredTest.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTest>

#include <ostream>

#include <sys/stat.h>

namespace {

const QByteArray Serial = "SN-0001";

QString library()
{
    return QDir::homePath() + QStringLiteral("/HalvoraStudio/LogData/") + QString::fromLatin1(Serial);
}

// Logs of one board and one size: one may be written over another's copy unseen by
// its size.
boardlogs::Log boardLog(int counter)
{
    boardlogs::Log log;
    log.serial = QString::fromLatin1(Serial);
    // The counter is the only field that differs between the logs of this board, so it alone sets
    // each log's name and header.
    log.counter = counter;
    log.records = 60;
    return log;
}

// No leaves the log without a copy in the library, Downloaded writes a copy and records it, and
// ByAnEarlierBuild writes a copy without recording it.
enum class Held { No, Downloaded, ByAnEarlierBuild };
// How the records file is left before listing: as written, removed, replaced by unparsable text,
// by a directory, or by a named pipe.
enum class Records { Kept, Missing, Garbage, Folder, Pipe };

struct Library
{
    // libraries() always replaces this default with 2 to 4 logs.
    int logs = 2;
    // One entry per log, indexed by counter minus one.
    std::vector<Held> held;
    // Copy of log first written over with the bytes of log second.
    std::vector<std::pair<int, int>> overwrites;
    Records records = Records::Kept;
};

// Prints a failing case with one-based log numbers, so pair (0, 1) reads "copy of 1 written over
// with 2". The arrays are indexed by enum value and must keep the enums' order.
void showValue(const Library &library, std::ostream &os)
{
    static const char *const held[] = {"no copy", "downloaded", "an earlier build's copy"};
    static const char *const records[] = {"kept", "missing", "garbage", "a folder", "a pipe"};
    os << library.logs << " logs;";
    for (std::size_t i = 0; i < library.held.size(); ++i)
        os << " log " << i + 1 << ": " << held[int(library.held[i])] << ";";
    for (const auto &[copyOf, with] : library.overwrites)
        os << " copy of " << copyOf + 1 << " written over with " << with + 1 << ";";
    os << " records " << records[int(library.records)];
}

rc::Gen<Library> libraries()
{
    // The upper bound is exclusive, so a library has 2 to 4 logs. held gets exactly that many
    // entries, and both indices of each overwrite fall in [0, logs), so held[copyOf] and
    // held[with] are always valid.
    return rc::gen::mapcat(rc::gen::inRange(2, 5), [](int logs) {
        return rc::gen::apply(
            [logs](std::vector<Held> held, std::vector<std::pair<int, int>> overwrites, Records records) {
                return Library{logs, std::move(held), std::move(overwrites), records};
            },
            rc::gen::container<std::vector<Held>>(logs,
                                                  rc::gen::element(Held::No, Held::Downloaded, Held::ByAnEarlierBuild)),
            rc::gen::container<std::vector<std::pair<int, int>>>(rc::gen::pair(rc::gen::inRange(0, logs),
                                                                               rc::gen::inRange(0, logs))),
            rc::gen::element(Records::Kept, Records::Missing, Records::Garbage, Records::Folder, Records::Pipe));
    });
}

void spoilRecords(Records records)
{
    const QString path = library() + QLatin1Char('/') + DownloadedCopies::FileName;
    if (records == Records::Kept)
        return;
    // Every state but Kept removes the file first; Missing stops here. mkfifo and mkpath need the
    // path free.
    QFile::remove(path);
    if (records == Records::Garbage) {
        QFile file(path);
        RC_ASSERT(file.open(QIODevice::WriteOnly));
        file.write("{\"[1]drive\": [not json");
    } else if (records == Records::Folder) {
        RC_ASSERT(QDir().mkpath(path));
    } else if (records == Records::Pipe) {
        RC_ASSERT(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
    }
}

// Every listed log with a copy holds a file whose header names that log, and no two
// rows carry one name: what a row shows is what its export is named after.
void holdTheRule(const OstDeviceLogProducer &producer, const QStringList &boardNames)
{
    QSet<QString> shown;
    for (const OstDeviceLogEntry *entry : producer.entries()) {
        RC_ASSERT(!shown.contains(entry->getLocalFileName()));
        shown.insert(entry->getLocalFileName());
        // Every file here bears a log's name: each row shows its own log's.
        RC_ASSERT(entry->getLocalFileName() == entry->logFileName());
        // A row without a local copy has no header to compare.
        if (!entry->hasLocalFile())
            continue;
        const std::optional<OstDeviceLogEntry::HeaderIdentity> header =
            OstDeviceLogEntry::identityOf(entry->localFilePath());
        RC_ASSERT(header.has_value());
        RC_ASSERT(header->logFileName == entry->logFileName());
    }
    // Each log written on the board must be listed as on the device, even when its copy was
    // written over.
    for (const QString &name : boardNames) {
        const OstDeviceLogEntry *row = producer.findEntry(name);
        const bool listedFromTheBoard = row && row->isOnDevice();
        RC_ASSERT(listedFromTheBoard);
    }
}

} // namespace

class tst_CopiesOfBoardLogs : public QObject
{
    Q_OBJECT

private slots:
    void aCopyIsTheLogItsHeaderNames()
    {
        HALVORA_CHECK_RULE("a file is the copy of the board log whose header it carries", [] {
            const Library generated = *libraries();
            // The log data is reset before the library folder is made and the rig starts.
            LogBoardRig::freshLogData();
            RC_ASSERT(QDir().mkpath(library()));
            LogBoardRig rig(true, LogBoardRig::Steady);
            BoardSimulator *board = rig.board(Serial);
            QStringList boardNames;
            for (int i = 0; i < generated.logs; ++i) {
                boardlogs::write(LogBoardRig::logFolder(board), boardLog(i + 1));
                boardNames << boardLog(i + 1).name();
            }
            // The records are loaded before any copy is written, so each Downloaded copy is
            // recorded in this folder's file before spoilRecords may change it.
            DownloadedCopies records;
            records.load(library());
            for (int i = 0; i < generated.logs; ++i) {
                if (generated.held[i] == Held::No)
                    continue;
                const QString copy = boardlogs::write(library(), boardLog(i + 1));
                if (generated.held[i] == Held::Downloaded)
                    records.record(copy);
            }
            bool recordedWrittenOver = false;
            bool earlierWrittenOver = false;
            bool byALogWithACopy = false;
            for (const auto &[copyOf, with] : generated.overwrites) {
                // With no copy of log copyOf there is nothing to write over, and writing a copy
                // with its own log changes nothing.
                if (generated.held[copyOf] == Held::No || copyOf == with)
                    continue;
                // The third argument keeps copyOf's file name. For the pair (0, 2), the file named
                // after log 1 then carries log 3's header and bytes, while the records may still
                // list it as log 1.
                boardlogs::write(library(), boardLog(with + 1), boardLog(copyOf + 1).name());
                (generated.held[copyOf] == Held::Downloaded ? recordedWrittenOver : earlierWrittenOver) = true;
                // When log `with` has a copy of its own, two files now carry its header, and only
                // one may be shown under that name.
                byALogWithACopy = byALogWithACopy || generated.held[with] != Held::No;
            }
            spoilRecords(generated.records);
            static const char *const recordsStates[] = {"records kept", "records missing", "records garbage",
                                                        "records a folder", "records a pipe"};
            // recordsStates follows the order of Records, so each run is tagged with its records
            // state.
            RC_TAG(recordsStates[int(generated.records)]);
            RC_CLASSIFY(recordedWrittenOver, "a recorded copy written over");
            RC_CLASSIFY(earlierWrittenOver, "an earlier build's copy written over");
            RC_CLASSIFY(byALogWithACopy, "written over by a log that has a copy too");

            OstDeviceLogProducer *producer = rig.connectAndList(board);
            const bool listed = producer != nullptr;
            RC_ASSERT(listed);
            holdTheRule(*producer, boardNames);
            // Started again on the same folder, before the board is listed.
            OstDeviceLogProducer restarted(nullptr, QString::fromLatin1(Serial));
            holdTheRule(restarted, {});
        });
    }
};

HALVORA_TEST_GUILESS_MAIN(tst_CopiesOfBoardLogs)
#include "tst_CopiesOfBoardLogs.moc"
