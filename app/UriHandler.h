#pragma once

#include <QList>
#include <QObject>
#include <QUrl>

#include <optional>

class QIODevice;
class QLocalServer;
class QLocalSocket;

// The single-instance guard. The first instance of the program owns a local server;
// a later instance started with a link hands the link over to it and ends.
//
// The server is reachable by this user only: its socket lies in a folder that is the
// user's alone (see serverFolder) and its file is the user's alone, so no other local user can hand links
// (such as a binary to flash) to this user's instance, and two users' instances
// never meet.
//
// When no socket can be made (no folder of the user's own, a path longer than the
// system takes, a refused listen), the instance runs alone: it takes its own links,
// and nothing from other starts.
//
// Main thread only. The probe at construction and the hand-over block for at most
// kTimeoutMs per step, before the event loop runs.
class UriHandler : public QObject
{
    Q_OBJECT

public:
    static constexpr int kTimeoutMs = 1000;
    // A link is a few hundred bytes; a connection that sends more than this is no
    // instance of this program and is cut.
    static constexpr qint64 kMaxMessageBytes = 64 * 1024;
    // The longest socket path that QLocalServer and QLocalSocket take: sockaddr_un's
    // sun_path holds 107 bytes and a NUL, and Qt keeps one byte more free for names
    // in the abstract namespace, also for a path. Longer ones it refuses before it asks
    // the system, leaving no cause to report.
    static constexpr qsizetype kMaxSocketPathBytes = 106;
    // The socket's name within its folder ("halvora-" and 15 hex digits), so that
    // folders of up to kMaxSocketPathBytes - 24 = 82 bytes take it.
    static constexpr qsizetype kSocketNameBytes = 23;

    UriHandler(const QString &scheme, QObject *parent = nullptr);
    ~UriHandler() override;

    // The socket both ends use for the scheme, in serverFolder(); empty without one.
    // Its name is a short hash, so that the path stays within the system's limit
    // below all but very long folders.
    static QString serverName(const QString &scheme);
    // The user's runtime folder when it is the user's alone (owned by the user, mode
    // 0700), else the user's own folder below the cache folder; empty when neither is.
    static QString serverFolder();

    bool ownsServer() const { return m_server != nullptr; }
    // True when this instance takes its links itself: it owns the server, or no socket
    // could be made and it runs alone.
    bool handlesOwnLinks() const { return m_server != nullptr || m_alone; }
    bool runsAlone() const { return m_alone; }
    // Why no socket could be made; empty unless the instance runs alone.
    QString aloneCause() const { return m_aloneCause; }
    // Tells the user, in a notification, that this instance runs alone: links of later
    // starts open another window instead of reaching this one. Nothing when it does not.
    void announceRunningAlone() const;

    // The command-line text as a URL (as typed by a user), then handleUri.
    bool handleUriArgument(const QString &text);
    // True when the URL is of this scheme and was taken: emitted by the owner of the
    // server, or written whole to the running instance's socket by any other.
    bool handleUri(const QUrl &url);

    // A link from the first instance's own command line, delivered once the
    // application object exists.
    void setPendingUri(const QUrl &url) { m_pendingUri = url; }
    const std::optional<QUrl> &pendingUri() const { return m_pendingUri; }
    // Emits the pending link, if there is one.
    void deliverPendingUri();

    // Reads the URLs that have arrived whole on a connection from another instance;
    // the bytes of one still in pieces stay for the next call.
    static QList<QUrl> takeWholeUrls(QIODevice &device);

signals:
    void appCalled(QUrl url);

public slots:
    void onNewConnection();

private:
    void setupLocalServer();
    // Listens on the socket; false, with the cause logged, when it cannot.
    bool listen(const QString &name);
    bool forward(const QUrl &url) const;
    // The instance runs alone, for the cause given (logged).
    void runAlone(const QString &cause);
    void readForwardedUris(QLocalSocket *socket);

    std::optional<QUrl> m_pendingUri;
    QString m_scheme;
    QLocalServer *m_server = nullptr;
    bool m_alone = false;
    QString m_aloneCause;
};
