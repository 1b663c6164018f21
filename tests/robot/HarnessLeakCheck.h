#pragma once

#include "HeapAccounting.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

// As libFuzzer checks after every input: a run of the harness frees all it allocates
// (a first run of the same input may fill caches that stay). Otherwise libFuzzer
// switches its leak checks off for the rest of a fuzzing run.

// One row "input" per seed file of the folder.
inline void addSeedRows(const QString &folder)
{
    QTest::addColumn<QByteArray>("input");
    const QDir seeds(folder);
    for (const QString &name : seeds.entryList(QDir::Files)) {
        QFile file(seeds.filePath(name));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QTest::newRow(qPrintable(name)) << file.readAll();
    }
}

// Runs the harness on the row's input twice; the second run must free what it allocates.
inline void verifySecondRunFreesAll()
{
    QFETCH(QByteArray, input);
    const auto run = [&] {
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(input.constData()), std::size_t(input.size()));
    };
    run();
    const qint64 left = allocationsLeftBy(run);
    if (left < 0)
        QSKIP("counting allocations needs AddressSanitizer's allocation hooks");
    QCOMPARE(left, 0);
}
