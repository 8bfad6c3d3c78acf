#pragma once

// Single instance per profile: a named lock "<title> Class" held while the program runs, and a
// local socket beside it through which a second start asks the first one to come forward.

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QLocalServer;
namespace talvo {
class NamedLock;
}

class CCJInstanceCheck {
public:
    CCJInstanceCheck();
    ~CCJInstanceCheck();
    CCJInstanceCheck(const CCJInstanceCheck&) = delete;
    CCJInstanceCheck& operator=(const CCJInstanceCheck&) = delete;

    // True when this is the only instance of `name`; then it keeps the lock and listens for
    // later starts. False when another instance holds it: with activate, that one is asked to
    // come forward.
    bool Check(const QString& name, bool activate);
    // Called (GUI thread) when a later start asks this instance to come forward.
    void SetActivateHandler(std::function<void()> handler) { m_onActivate = std::move(handler); }

    static QString SocketPath(const QString& name);

private:
    std::unique_ptr<talvo::NamedLock> m_lock;
    std::unique_ptr<QLocalServer> m_server;
    std::function<void()> m_onActivate;
};
