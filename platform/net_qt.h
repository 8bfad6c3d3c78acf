#pragma once

// Qt socket errors in the program's socket error numbering (platform/net.h); apart from net.h so
// that the socket error texts need Qt Core only.

#include <QAbstractSocket>

namespace talvo {

// Qt socket error -> socket error number; UnknownSocketError gives WSAEINVAL.
int wsaErrorFromQt(QAbstractSocket::SocketError error);

}  // namespace talvo
