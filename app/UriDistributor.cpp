/*
 * Routes halvora: links by their path to one of three handlers, which read the query items and
 * emit a signal carrying the values for the managers. Links of another scheme are only logged.
 * Unknown commands, and uploads without a usable file name, are also reported to the user through
 * ErrorHandler. Toolchain links that lack an item are only logged.
 */
#include "UriDistributor.h"

#include "ErrorHandler.h"
#include "ShownText.h"

#include <QDebug>
#include <QFileInfo>
#include <QUrlQuery>

namespace {

// Numbers are unsigned decimals handed on as signed 32-bit values, so values above
// 2147483647 arrive negative; text that is no number reads as 0.
int queryNumber(const QUrlQuery &query, const QString &key)
{
    // For example, "4294967295" becomes -1; "-3", "abc" and values above 4294967295 all fail
    // toUInt and give 0.
    return static_cast<int>(query.queryItemValue(key).toUInt());
}

} // namespace

UriDistributor::UriDistributor(QObject *parent)
    : QObject(parent)
{
}

void UriDistributor::urlReceived(const QUrl &url)
{
    if (url.scheme() != QLatin1String(kScheme)) {
        qWarning() << "invalid url scheme passed to application, check if service is calling halvora correctly";
        return;
    }
    qDebug() << "uri received by distributor";
    qDebug() << url;
    qDebug() << url.query();
    qDebug() << url.host();

    const QString command = url.path(QUrl::FullyDecoded);
    if (command == QLatin1String("upload_app"))
        uploadApp(url);
    else if (command == QLatin1String("install_tc") || command == QLatin1String("uninstall_tc"))
        toolchainCommand(url, command == QLatin1String("uninstall_tc"));
    else
        refuseUnknownCommand(command);
}

// A link the program cannot follow came from the user's click somewhere: the user is
// told, not only the log.
void UriDistributor::refuseUnknownCommand(const QString &command)
{
    qWarning() << "Unknown command in a halvora: link:" << command;
    // Shown in full up to a point: a link may be any length.
    constexpr qsizetype ShownCharacters = 60;
    // A 100-character command shows as its first 60 characters followed by an ellipsis; one of 60
    // characters or fewer shows whole.
    const QString shown = command.size() > ShownCharacters ? command.left(ShownCharacters) + QChar(0x2026) : command;
    const QString message =
        command.isEmpty() ? tr("The halvora: link names no command; nothing was done")
                          : tr("The halvora: link asks for \"%1\", which Halvora Lab does not know; nothing was done")
                                .arg(ShownText::name(shown));
    ErrorHandler::instance()->addMessage(halvora::ErrorLevel::Warning, AbstractNotification::HalvoraLab,
                                         tr("Link not followed"), message, QStringLiteral("Halvora Lab"),
                                         QDateTime::currentDateTimeUtc());
}

void UriDistributor::uploadApp(const QUrl &url)
{
    const QUrlQuery query(url);
    if (!query.hasQueryItem(QStringLiteral("file"))) {
        qWarning() << "query file not set";
        ErrorHandler::instance()->addMessage(halvora::ErrorLevel::Warning, AbstractNotification::HalvoraLab,
                                             tr("Importing binary failed"),
                                             tr("The link names no file to import; nothing is imported"),
                                             QStringLiteral("Binary list"), QDateTime::currentDateTimeUtc());
        return;
    }
    const QString file = query.queryItemValue(QStringLiteral("file"), QUrl::FullyDecoded);
    // A NUL would cut the name short wherever it reaches the system: another file.
    // Refused as the binary list refuses what it cannot import: the user is told.
    if (const qsizetype nul = file.indexOf(QChar(0)); nul >= 0) {
        // Only the last path part before the NUL is shown: "/tmp/a.bin", followed by a NUL and
        // more text, shows as "a.bin".
        const QString shown = QFileInfo(file.left(nul)).fileName();
        ErrorHandler::instance()->addMessage(
            halvora::ErrorLevel::Warning, AbstractNotification::HalvoraLab, tr("Importing binary failed"),
            tr("The file named in the link (\"%1\" and more) holds a NUL character; nothing is imported")
                .arg(ShownText::name(shown)),
            QStringLiteral("Binary list"), QDateTime::currentDateTimeUtc());
        return;
    }
    // A missing version becomes "N/A"; a version that is present but empty stays empty.
    QString version = QStringLiteral("N/A");
    if (query.hasQueryItem(QStringLiteral("version")))
        version = query.queryItemValue(QStringLiteral("version"), QUrl::FullyDecoded);
    // Flags that are absent or not a number arrive as 0.
    const int flags = queryNumber(query, QStringLiteral("flags"));
    // Build and boardType are read in the default, pretty-decoded form, unlike file and version,
    // and are empty when absent.
    const QString buildID = query.queryItemValue(QStringLiteral("build"));
    const QString boardType = query.queryItemValue(QStringLiteral("boardType"));
    emit AppBinManagerUriReceived(file, version, buildID, boardType, flags);
}

void UriDistributor::toolchainCommand(const QUrl &url, bool isUninstall)
{
    const QUrlQuery query(url);
    // All three items must be present, though they may be empty; the first missing one ends the
    // handling. Msg is optional and reads empty when absent.
    for (const char *required : {"version", "progress", "flags"}) {
        if (!query.hasQueryItem(QLatin1String(required))) {
            qWarning().nospace() << "query " << required << " not set";
            return;
        }
    }
    // Progress and flags go through queryNumber, so missing digits give 0 and values above
    // 2147483647 arrive negative.
    emit InstallToolchainUriReceived(query.queryItemValue(QStringLiteral("version")),
                                     query.queryItemValue(QStringLiteral("msg")),
                                     queryNumber(query, QStringLiteral("progress")),
                                     queryNumber(query, QStringLiteral("flags")), isUninstall);
}
