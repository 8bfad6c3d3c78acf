/*
 * Maps Qt socket errors onto the numbering of net.h with one switch, so that wsaErrorText can
 * describe Qt failures and errno failures alike.
 */
#include "platform/net_qt.h"

#include "platform/net.h"

namespace talvo {

int wsaErrorFromQt(QAbstractSocket::SocketError error) {
    using E = QAbstractSocket::SocketError;
    switch (error) {
        case E::ConnectionRefusedError:
            return WSAECONNREFUSED;
        case E::RemoteHostClosedError:
            return WSAECONNRESET;
        case E::HostNotFoundError:
            return WSAHOST_NOT_FOUND;
        case E::SocketAccessError:
            return WSAEACCES;
        case E::SocketResourceError:
            return WSAENOBUFS;
        case E::SocketTimeoutError:
            return WSAETIMEDOUT;
        case E::DatagramTooLargeError:
            return WSAEMSGSIZE;
        case E::NetworkError:
            return WSAENETDOWN;
        case E::AddressInUseError:
            return WSAEADDRINUSE;
        case E::SocketAddressNotAvailableError:
            return WSAEADDRNOTAVAIL;
        case E::UnsupportedSocketOperationError:
            return WSAEOPNOTSUPP;
        case E::TemporaryError:
            return WSAEWOULDBLOCK;
        case E::UnfinishedSocketOperationError:
            return WSAEINPROGRESS;
        case E::OperationError:
            return WSAEINVAL;
        // Proxy failures share the numbers of the matching direct failures, so the result alone
        // does not tell whether the proxy or the target host refused, closed or timed out.
        case E::ProxyConnectionRefusedError:
            return WSAECONNREFUSED;
        case E::ProxyConnectionClosedError:
            return WSAECONNRESET;
        case E::ProxyConnectionTimeoutError:
            return WSAETIMEDOUT;
        case E::ProxyNotFoundError:
            return WSAHOST_NOT_FOUND;
        // Catches the TLS handshake and proxy authentication errors too, which have no case of
        // their own, besides UnknownSocketError.
        default:
            return WSAEINVAL;
    }
}

}  // namespace talvo
