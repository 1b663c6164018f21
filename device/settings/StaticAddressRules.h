#pragma once

#include <QCoreApplication>
#include <QString>

// What a board needs of a static IPv4 configuration, one row at a time: a subnet mask
// of ones then zeros that leaves room for the board and its gateway, an address that
// is neither the subnet's own nor its broadcast address, and a gateway that is another
// host of the same subnet. Each returns why its row's text cannot be used, or nothing; a
// text that is no address at all is left to the row's own check, and a rule that
// needs another row's text waits until that row holds a usable one.
class StaticAddressRules
{
    Q_DECLARE_TR_FUNCTIONS(StaticAddressRules)

public:
    static QString maskRefusal(const QString &mask);
    static QString addressRefusal(const QString &address, const QString &mask);
    static QString gatewayRefusal(const QString &gateway, const QString &address, const QString &mask);
};
