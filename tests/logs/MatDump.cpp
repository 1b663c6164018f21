/*
 * Runs a Python script from the test data folder on a MAT-file and parses the JSON object it
 * prints. The remaining helpers read values out of that JSON. read and layout both go through run,
 * and bytes, dims, fields and member take the objects they return.
 */
#include "MatDump.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTest>
#include "HalvoraTestPaths.h"

namespace matdump {

namespace {

// The JSON that one of the scripts prints for the file.
QJsonObject run(const QString &script, const QString &path)
{
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), {HALVORA_TEST_DATA_DIR + QStringLiteral("/") + script, path});
    // Waits up to 60 s; a timeout or non-zero exit records a failure with the script's stderr.
    if (!python.waitForFinished(60000) || python.exitCode() != 0) {
        QTest::qFail(qPrintable(QStringLiteral("h5py could not read %1: %2")
                                    .arg(path, QString::fromUtf8(python.readAllStandardError()))),
                     __FILE__, __LINE__);
        // qFail only records the failure, so the caller carries on with an empty object.
        return {};
    }
    QJsonParseError error;
    const auto document = QJsonDocument::fromJson(python.readAllStandardOutput(), &error);
    if (error.error != QJsonParseError::NoError)
        QTest::qFail(qPrintable(error.errorString()), __FILE__, __LINE__);
    // After a parse failure this is an empty object.
    return document.object();
}

} // namespace

QJsonObject read(const QString &path)
{
    return run(QStringLiteral("mat_dump.py"), path);
}

QJsonObject layout(const QString &path)
{
    return run(QStringLiteral("mat_layout.py"), path);
}

QByteArray bytes(const QJsonObject &dataset)
{
    // A missing "hex" value yields an empty array.
    return QByteArray::fromHex(dataset.value(QStringLiteral("hex")).toString().toLatin1());
}

QList<qint64> dims(const QJsonObject &dataset)
{
    QList<qint64> result;
    for (const auto &value : dataset.value(QStringLiteral("dims")).toArray())
        result << value.toInteger();
    return result;
}

QStringList fields(const QJsonObject &structure)
{
    QStringList result;
    for (const auto &value : structure.value(QStringLiteral("fields")).toArray())
        result << value.toString();
    return result;
}

QJsonObject member(const QJsonObject &structure, const QString &field)
{
    // A missing "members" object or field yields an empty object.
    return structure.value(QStringLiteral("members")).toObject().value(field).toObject();
}

} // namespace matdump
