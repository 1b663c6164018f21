/*
 * Turns a Log description into a board log file on disk. name builds the file name from prefix,
 * counter, model and timestamp. bytes reuses that name, minus its ".hlf", as the header's
 * fileName, adds serial, counter, date and time, and fills the records through
 * hlf::Fixture::buildUniform. write and writeGarbage both go through writeBytes, which creates
 * missing folders and ends the process on any write failure.
 */
#include "BoardLogFiles.h"

#include "HlfFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstring>

namespace boardlogs {

QString Log::name() const
{
    // The two-argument arg fills %2 and %3 in one pass, so a '%' sequence inside the model is
    // never taken for a placeholder.
    return prefix
           + QStringLiteral("[%1]%2_%3.hlf")
                 .arg(counter)
                 .arg(model, date.toString(QStringLiteral("yyyy-MM-dd_hh-mm-ss")));
}

QByteArray Log::bytes() const
{
    hlf::Fixture fixture;
    QString baseName = name();
    // Removes the four characters of ".hlf", keeping any prefix, so the header's fileName is the
    // name without its suffix.
    baseName.chop(4);
    fixture.metadata = {{"serial", serial.toStdString()},
                        {"fileName", baseName.toStdString()},
                        {"logCounter", std::to_string(counter)},
                        {"Date", date.toString(QStringLiteral("yyyy-MM-dd")).toStdString()},
                        {"Time", date.toString(QStringLiteral("hh:mm:ss")).toStdString()}};
    hlf::Signal time;
    time.name = "time";
    time.flags = 0x10;
    hlf::Signal speed;
    speed.name = "speed";
    fixture.signalRecords = {time, speed};
    return fixture
        .buildUniform(std::uint64_t(records),
                      [](std::uint64_t record, std::uint8_t *samples) {
                          // Record r holds time r*0.01 and speed r*2.5 (record 4 gives 0.04 and
                          // 10.0), each copied as an 8-byte native double to match the default
                          // sampleSize of 8.
                          const double t = double(record) * 0.01;
                          const double v = double(record) * 2.5;
                          std::memcpy(samples, &t, 8);
                          std::memcpy(samples + 8, &v, 8);
                      })
        .bytes;
}

namespace {

QString writeBytes(const QString &folder, const QString &fileName, const QByteArray &bytes)
{
    const QString path = QDir(folder).filePath(fileName);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // A short write also counts as failure; qFatal ends the process, so callers only ever get the
    // path of a complete file.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        qFatal("Cannot write the log %s", qPrintable(path));
    return path;
}

} // namespace

QString write(const QString &folder, const Log &log, const QString &fileName)
{
    // An empty fileName means the log's own name.
    return writeBytes(folder, fileName.isEmpty() ? log.name() : fileName, log.bytes());
}

QString writeGarbage(const QString &folder, const QString &fileName, qsizetype size)
{
    return writeBytes(folder, fileName, QByteArray(size, 'g'));
}

} // namespace boardlogs
