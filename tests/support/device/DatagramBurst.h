#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>

#include <chrono>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// Datagrams sent to the host from a thread of their own, so that they arrive while the
// test's own thread is busy. They leave from a board's address and port (shared with a
// board bound there) for the host's datagram port on 127.0.0.1; every pauseEvery
// datagrams the sender pauses for pause.
class DatagramBurst
{
public:
    DatagramBurst(const QHostAddress &from, quint16 fromPort, quint16 hostPort)
    {
        m_socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        setsockopt(m_socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_port = htons(fromPort);
        local.sin_addr.s_addr = htonl(from.toIPv4Address());
        m_bound = ::bind(m_socket, reinterpret_cast<const sockaddr *>(&local), sizeof local) == 0;
        m_host.sin_family = AF_INET;
        m_host.sin_port = htons(hostPort);
        m_host.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    }
    ~DatagramBurst()
    {
        wait();
        ::close(m_socket);
    }
    DatagramBurst(const DatagramBurst &) = delete;
    DatagramBurst &operator=(const DatagramBurst &) = delete;

    bool isReady() const { return m_socket >= 0 && m_bound; }
    // The port the datagrams leave from (a free one when 0 was asked for).
    quint16 port() const
    {
        sockaddr_in local{};
        socklen_t length = sizeof local;
        getsockname(m_socket, reinterpret_cast<sockaddr *>(&local), &length);
        return ntohs(local.sin_port);
    }

    void start(QList<QByteArray> datagrams, int pauseEvery = 0,
               std::chrono::microseconds pause = std::chrono::microseconds(0))
    {
        wait();
        m_thread = std::thread([this, datagrams = std::move(datagrams), pauseEvery, pause] {
            for (qsizetype i = 0; i < datagrams.size(); ++i) {
                ::sendto(m_socket, datagrams[i].constData(), size_t(datagrams[i].size()), 0,
                         reinterpret_cast<const sockaddr *>(&m_host), sizeof m_host);
                if (pauseEvery > 0 && (i + 1) % pauseEvery == 0)
                    std::this_thread::sleep_for(pause);
            }
        });
    }
    void wait()
    {
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    int m_socket = -1;
    bool m_bound = false;
    sockaddr_in m_host{};
    std::thread m_thread;
};
