#include "UriHandler.h"

#include "ErrorHandler.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDebug>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace {
constexpr char kServerIdentifier[] = "892f3674-0274-4f50-9301-e14a7001ba90";
static_assert(UriHandler::kMaxSocketPathBytes + 2 == sizeof(sockaddr_un::sun_path));
static_assert(UriHandler::kSocketNameBytes == sizeof("halvora-") - 1 + 15);
} // namespace

UriHandler::UriHandler(const QString &scheme, QObject *parent)
    : QObject(parent)
    , m_scheme(scheme)
{
    setupLocalServer();
}

UriHandler::~UriHandler()
{
    // The open connections go with the server; none may call back into a handler
    // that is half gone.
    if (m_server) {
        for (QLocalSocket *socket : m_server->findChildren<QLocalSocket *>())
            socket->disconnect(this);
        delete m_server;
    }
}

namespace {

// A folder that no other user can reach: a real folder (no link), owned by this user,
// open to this user alone.
bool isPrivateFolder(const QString &path)
{
    struct stat status = {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISDIR(status.st_mode)
           && status.st_uid == ::geteuid() && (status.st_mode & 0777) == 0700;
}

// The user's own folder below the cache folder, made (mode 0700) if it is not there.
QString privateCacheFolder()
{
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (cache.isEmpty() || !QDir().mkpath(cache))
        return {};
    const QString folder = cache + QStringLiteral("/halvora-lab-runtime");
    ::mkdir(QFile::encodeName(folder).constData(), 0700);
    return isPrivateFolder(folder) ? folder : QString();
}

} // namespace

QString UriHandler::serverFolder()
{
    // The runtime folder is the user's own, unless the system has none or one that
    // others can reach; then a folder of the user's below the cache folder. Never a
    // shared one: whoever made the socket there first would receive this user's links.
    const QString runtimeFolder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (!runtimeFolder.isEmpty() && isPrivateFolder(runtimeFolder))
        return runtimeFolder;
    return privateCacheFolder();
}

QString UriHandler::serverName(const QString &scheme)
{
    const QString folder = serverFolder();
    if (folder.isEmpty())
        return {};
    const QByteArray hash = QCryptographicHash::hash(QByteArray(kServerIdentifier) + ':' + scheme.toUtf8(),
                                                     QCryptographicHash::Sha256);
    return folder + QStringLiteral("/halvora-") + QString::fromLatin1(hash.left(8).toHex().left(15));
}

void UriHandler::setupLocalServer()
{
    const QString name = serverName(m_scheme);
    if (name.isEmpty()) {
        runAlone(QStringLiteral("no folder of this user's own for the single-instance socket"));
        return;
    }
    const qsizetype pathBytes = QFile::encodeName(name).size();
    if (pathBytes > kMaxSocketPathBytes) {
        runAlone(QStringLiteral("the single-instance socket %1 would be %2 bytes long, more than the %3 that Qt's "
                                "local sockets take")
                     .arg(name)
                     .arg(pathBytes)
                     .arg(kMaxSocketPathBytes));
        return;
    }
    {
        QLocalSocket probe;
        probe.connectToServer(name, QIODevice::ReadWrite);
        if (probe.waitForConnected(kTimeoutMs))
            return; // another instance owns the server
    }
    listen(name);
}

void UriHandler::runAlone(const QString &cause)
{
    m_alone = true;
    m_aloneCause = cause;
    QString sentence = cause;
    sentence[0] = sentence[0].toUpper();
    qWarning().noquote() << sentence + QStringLiteral("; this instance runs alone and takes no links from others");
}

void UriHandler::announceRunningAlone() const
{
    if (!m_alone)
        return;
    ErrorHandler::instance()->addMessage(
        halvora::ErrorLevel::Warning, AbstractNotification::HalvoraLab, tr("Links open another window"),
        tr("This window takes no halvora: links: a link opened while it is open starts another Halvora Lab "
           "window. Cause: %1.")
            .arg(m_aloneCause),
        QStringLiteral("Halvora Lab"), QDateTime::currentDateTimeUtc());
}

bool UriHandler::listen(const QString &name)
{
    // A socket that no instance answered on was left by one that ended without
    // closing it (a crash); anything else of that name is not ours to remove.
    struct stat status = {};
    if (::lstat(QFile::encodeName(name).constData(), &status) == 0 && S_ISSOCK(status.st_mode))
        QLocalServer::removeServer(name);

    auto server = std::make_unique<QLocalServer>(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    // Qt words a failure with the errno it finds, and only a few errors by name ("Unknown
    // error 21"). Within the length checked above, it refuses only after a call to the
    // system failed, whose errno is the cause.
    errno = 0;
    if (!server->listen(name)) {
        const int error = errno;
        runAlone(QStringLiteral("the single-instance socket %1 cannot be made (%2)")
                     .arg(name, error != 0 ? QString::fromLocal8Bit(std::strerror(error)) : server->errorString()));
        return false;
    }
    m_server = server.release();
    connect(m_server, &QLocalServer::newConnection, this, &UriHandler::onNewConnection);
    return true;
}

bool UriHandler::handleUriArgument(const QString &text)
{
    return handleUri(QUrl::fromUserInput(text, QString(), QUrl::DefaultResolution));
}

bool UriHandler::handleUri(const QUrl &url)
{
    if (!url.isValid() || url.scheme() != m_scheme) {
        qWarning().noquote() << QStringLiteral("Invalid URL: ") + url.toString();
        return false;
    }
    if (handlesOwnLinks())
        emit appCalled(url);
    else if (!forward(url))
        return false;
    qDebug().noquote() << QStringLiteral("Handled Uri call ") + url.toString();
    return true;
}

void UriHandler::deliverPendingUri()
{
    if (m_pendingUri)
        emit appCalled(*m_pendingUri);
}

bool UriHandler::forward(const QUrl &url) const
{
    QByteArray message;
    {
        QDataStream stream(&message, QIODevice::WriteOnly);
        stream << url;
    }
    // The running instance cuts a connection that sends more than a link may hold.
    if (message.size() > kMaxMessageBytes) {
        qWarning().noquote() << QStringLiteral("The link is too long to hand to the other application (%1 bytes, at "
                                               "most %2)")
                                    .arg(message.size())
                                    .arg(kMaxMessageBytes);
        return false;
    }
    const QString name = serverName(m_scheme);
    QLocalSocket socket;
    if (!name.isEmpty())
        socket.connectToServer(name, QIODevice::ReadWrite);
    if (name.isEmpty() || !socket.waitForConnected(kTimeoutMs)) {
        qWarning() << "Could not connect to other application";
        return false;
    }
    socket.write(message);
    // Counts as handed over only when every byte went out.
    const QDeadlineTimer deadline(kTimeoutMs);
    while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(int(deadline.remainingTime()))) {
    }
    if (socket.bytesToWrite() > 0 || socket.error() != QLocalSocket::UnknownSocketError) {
        qWarning().noquote()
            << QStringLiteral("Could not hand the URL to the other application: %1").arg(socket.errorString());
        socket.abort(); // a part of a URL is worth nothing to the other side
        return false;
    }
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(kTimeoutMs);
    return true;
}

void UriHandler::onNewConnection()
{
    while (m_server->hasPendingConnections()) {
        QLocalSocket *socket = m_server->nextPendingConnection();
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readForwardedUris(socket); });
        // What came with the last bytes is read before the connection goes.
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
            readForwardedUris(socket);
            socket->deleteLater();
        });
        if (socket->bytesAvailable() > 0)
            readForwardedUris(socket);
        if (socket->state() == QLocalSocket::UnconnectedState)
            socket->deleteLater();
    }
}

// Each whole URL that has arrived; a URL still in pieces waits for its next piece.
void UriHandler::readForwardedUris(QLocalSocket *socket)
{
    if (socket->bytesAvailable() > kMaxMessageBytes) {
        qWarning() << "Cut a local connection that sent" << socket->bytesAvailable() << "bytes instead of a URL";
        socket->abort();
        return;
    }
    for (const QUrl &url : takeWholeUrls(*socket)) {
        qDebug().noquote() << QStringLiteral("Handled Uri call ") + url.toString();
        emit appCalled(url);
    }
}

QList<QUrl> UriHandler::takeWholeUrls(QIODevice &device)
{
    QList<QUrl> urls;
    QDataStream stream(&device);
    while (device.bytesAvailable() > 0) {
        stream.startTransaction();
        QUrl url;
        stream >> url;
        if (!stream.commitTransaction())
            break;
        urls.append(url);
    }
    return urls;
}
