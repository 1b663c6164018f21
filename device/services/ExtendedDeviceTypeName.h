#pragma once

#include <QString>

#include <cstdint>

// The name shown to the user for the extended device type a board reports
// (ostdevice::ExtendedDeviceType). Values without a name of their own, -1 (a read
// error) among them, read as "Unknown device". The device-log list stores these
// names in its files, so they must stay as they are. Pure; any thread.
QString extendedDeviceTypeName(int32_t extendedDeviceType);

// A board as notices and questions name it: its kind and its serial number, so that
// one of two boards of a kind is told apart ("Zelto Development board (SN-0001)"); the
// serial, the board's own, is marked as a name (ShownText::name).
QString boardNameWithSerial(int32_t extendedDeviceType, const QString &serial);
