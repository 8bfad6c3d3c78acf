/*
 * Decides by a named lock whether this start is the first one for a name, and uses a local socket
 * only to carry the request to come forward. The winner keeps the lock and serves the socket from
 * its event loop; a loser may send one short message and gets false.
 */
#include "app/cj_instance_check.h"

#include <QLocalServer>
#include <QLocalSocket>

#include "platform/named_lock.h"
#include "platform/paths.h"

namespace {
constexpr char kActivate[] = "activate\n";
}

CCJInstanceCheck::CCJInstanceCheck() = default;

CCJInstanceCheck::~CCJInstanceCheck() {
    if (m_server) m_server->close();
}

// Characters other than ASCII letters, digits, dots and hyphens become underscores, so the name
// cannot add folders to the path: "My App" gives "My_App_Class.sock" in the runtime folder.
QString CCJInstanceCheck::SocketPath(const QString& name) {
    QString safe;
    for (QChar c : name + QStringLiteral(" Class"))
        safe +=
            (c.isLetterOrNumber() && c.unicode() < 128) || c == '.' || c == '-' ? c : QChar('_');
    return QString::fromStdString(talvo::runtimeDir()) + QStringLiteral("/") + safe +
           QStringLiteral(".sock");
}

bool CCJInstanceCheck::Check(const QString& name, bool activate) {
    auto lock = std::make_unique<talvo::NamedLock>((name + QStringLiteral(" Class")).toStdString());
    const QString path = SocketPath(name);
    if (!lock->tryLock()) {
        // Connecting and writing wait at most a second each, so a first instance that does not
        // answer cannot hang this start. The result is false either way.
        if (activate) {
            QLocalSocket socket;
            socket.connectToServer(path);
            if (socket.waitForConnected(1000)) {
                socket.write(kActivate);
                socket.waitForBytesWritten(1000);
                socket.disconnectFromServer();
            }
        }
        return false;
    }
    // Moved into the member so that the lock outlasts this call.
    m_lock = std::move(lock);
    // We hold the lock, so a socket file left behind belongs to an instance that is gone.
    QLocalServer::removeServer(path);
    m_server = std::make_unique<QLocalServer>();
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // A failed listen is no error: the lock alone makes this the only instance, which then just
    // cannot be asked forward.
    if (m_server->listen(path)) {
        QObject::connect(m_server.get(), &QLocalServer::newConnection, m_server.get(), [this] {
            // One signal may stand for several waiting connections, so the loop takes them until
            // none is left.
            while (QLocalSocket* s = m_server->nextPendingConnection()) {
                QObject::connect(s, &QLocalSocket::readyRead, s, [this, s] {
                    if (s->readAll().startsWith("activate") && m_onActivate) m_onActivate();
                    s->disconnectFromServer();
                });
                // Frees each socket once it is closed; otherwise they would pile up as children of
                // the server.
                QObject::connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }
    return true;
}
