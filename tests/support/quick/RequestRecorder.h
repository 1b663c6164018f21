#pragma once

#include <QObject>
#include <QStringList>
#include <QTcpServer>

// An HTTP listener on the loopback address that records the paths asked of it and
// answers each with 404: outside text that names an address here shows whether the
// program fetched it. QML tests reach it as a context property.
class RequestRecorder : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QStringList paths READ paths NOTIFY pathsChanged)
    // Connections taken whose request line has not come yet.
    Q_PROPERTY(int pending READ pending NOTIFY pathsChanged)

public:
    explicit RequestRecorder(QObject *parent = nullptr);

    // The address of name (a path without its leading slash) on this listener.
    Q_INVOKABLE QString url(const QString &name) const;

    QStringList paths() const { return m_paths; }
    int pending() const { return m_pending; }

signals:
    void pathsChanged();

private:
    void take();

    QTcpServer m_server;
    QStringList m_paths;
    int m_pending = 0;
};
