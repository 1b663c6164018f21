#pragma once

// The board's monitoring data messages as a test writes them.

#include <QByteArray>
#include <QtEndian>

#include <bit>
#include <cstdint>

template<typename T>
QByteArray le(T value)
{
    QByteArray bytes(sizeof(T), '\0');
    qToLittleEndian<T>(value, bytes.data());
    return bytes;
}

// A data message: command 1, the length that fits, the base time, the records.
inline QByteArray samples(int64_t baseTime, const QByteArray &records, int16_t command = 1)
{
    return le<int16_t>(command) + le<uint16_t>(uint16_t(12 + records.size())) + le<int64_t>(baseTime) + records;
}

inline QByteArray record(uint16_t referenceId, int32_t timeOffset, const QByteArray &value)
{
    return le<uint16_t>(referenceId) + le<int32_t>(timeOffset) + value;
}

inline QByteArray recordWithOffset(uint16_t referenceId, int32_t timeOffset, uint16_t dataOffset,
                                   const QByteArray &value)
{
    return le<uint16_t>(referenceId) + le<int32_t>(timeOffset) + le<uint16_t>(dataOffset) + value;
}

inline QByteArray doubleBytes(double value)
{
    return le<quint64>(std::bit_cast<quint64>(value));
}
