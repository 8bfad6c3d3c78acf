/*
 * Translates system error codes into the socket error numbers of net.h and turns those numbers
 * into text. errno values go through wsaErrorFromErrno, getaddrinfo results through
 * wsaErrorFromGai, which hands EAI_SYSTEM on to the first. Errors with no counterpart keep their
 * errno value, and wsaErrorText tells the two kinds apart by size: 10000 and up is looked up in
 * the string table, smaller positive numbers go to strerror.
 */
#include "platform/net.h"

#include <netdb.h>

#include <cerrno>
#include <cstring>

#include "platform/strings.h"

namespace talvo {

int wsaErrorFromErrno(int err) {
    switch (err) {
        case 0:
            return 0;
        case EINTR:
            return WSAEINTR;
        case EBADF:
            return WSAEBADF;
        case EPERM:
        case EACCES:
            return WSAEACCES;
        case EFAULT:
            return WSAEFAULT;
        case EINVAL:
            return WSAEINVAL;
        case ENFILE:
        case EMFILE:
            return WSAEMFILE;
#if EWOULDBLOCK != EAGAIN
        // On Linux both names have one value, and a second case label with that value would not
        // compile.
        case EWOULDBLOCK:
#endif
        case EAGAIN:
            return WSAEWOULDBLOCK;
        case EINPROGRESS:
            return WSAEINPROGRESS;
        case EALREADY:
            return WSAEALREADY;
        case ENOTSOCK:
            return WSAENOTSOCK;
        case EDESTADDRREQ:
            return WSAEDESTADDRREQ;
        case EMSGSIZE:
            return WSAEMSGSIZE;
        case EPROTOTYPE:
            return WSAEPROTOTYPE;
        case ENOPROTOOPT:
            return WSAENOPROTOOPT;
        case EPROTONOSUPPORT:
            return WSAEPROTONOSUPPORT;
        case ESOCKTNOSUPPORT:
            return WSAESOCKTNOSUPPORT;
        case EOPNOTSUPP:
            return WSAEOPNOTSUPP;
        case EPFNOSUPPORT:
            return WSAEPFNOSUPPORT;
        case EAFNOSUPPORT:
            return WSAEAFNOSUPPORT;
        case EADDRINUSE:
            return WSAEADDRINUSE;
        case EADDRNOTAVAIL:
            return WSAEADDRNOTAVAIL;
        case ENETDOWN:
            return WSAENETDOWN;
        case ENETUNREACH:
            return WSAENETUNREACH;
        case ENETRESET:
            return WSAENETRESET;
        case ECONNABORTED:
            return WSAECONNABORTED;
        case EPIPE:  // writing to a connection the peer has dropped
        case ECONNRESET:
            return WSAECONNRESET;
        case ENOMEM:
        case ENOBUFS:
            return WSAENOBUFS;
        case EISCONN:
            return WSAEISCONN;
        case ENOTCONN:
            return WSAENOTCONN;
        case ESHUTDOWN:
            return WSAESHUTDOWN;
        case ETOOMANYREFS:
            return WSAETOOMANYREFS;
        case ETIMEDOUT:
            return WSAETIMEDOUT;
        case ECONNREFUSED:
            return WSAECONNREFUSED;
        case ELOOP:
            return WSAELOOP;
        case ENAMETOOLONG:
            return WSAENAMETOOLONG;
        case EHOSTDOWN:
            return WSAEHOSTDOWN;
        case EHOSTUNREACH:
            return WSAEHOSTUNREACH;
        case ENOTEMPTY:
            return WSAENOTEMPTY;
        case EUSERS:
            return WSAEUSERS;
        case EDQUOT:
            return WSAEDQUOT;
        case ESTALE:
            return WSAESTALE;
        case EREMOTE:
            return WSAEREMOTE;
        // ENOENT, for example, comes back as 2, and wsaErrorText then gives the system's text for
        // it.
        default:
            return err;
    }
}

int wsaErrorFromGai(int gaiError, int err) {
    switch (gaiError) {
        case 0:
            return 0;
        case EAI_NONAME:
            return WSAHOST_NOT_FOUND;
        case EAI_AGAIN:
            return WSATRY_AGAIN;
        case EAI_FAIL:
            return WSANO_RECOVERY;
#ifdef EAI_NODATA
        // glibc defines this name only with its GNU extensions on, so the label must be
        // conditional.
        case EAI_NODATA:
            return WSANO_DATA;
#endif
#ifdef EAI_ADDRFAMILY
        case EAI_ADDRFAMILY:
            return WSANO_DATA;
#endif
        case EAI_FAMILY:
            return WSAEAFNOSUPPORT;
        case EAI_SOCKTYPE:
            return WSAESOCKTNOSUPPORT;
        case EAI_SERVICE:
            return WSATYPE_NOT_FOUND;
        case EAI_MEMORY:
            return WSAENOBUFS;
        case EAI_SYSTEM:
            // The caller must save errno right after getaddrinfo and pass it in. With the default
            // 0 the cause is unknown, and returning 0 would read as success, so WSANO_RECOVERY is
            // given.
            return err ? wsaErrorFromErrno(err) : WSANO_RECOVERY;
        default:
            return WSAEINVAL;  // bad flags and the like: a bad call
    }
}

QString wsaErrorText(int wsaError) {
    // The string id is the error number itself. A number of 10000 or more that has no string falls
    // through to the last line, as do 0 and negative numbers: 0 gives "Unknown socket error 0".
    if (wsaError >= 10000 && hasString(static_cast<uint32_t>(wsaError))) {
        return loadString(static_cast<uint32_t>(wsaError));
    }
    if (wsaError > 0 && wsaError < 10000) return QString::fromLocal8Bit(std::strerror(wsaError));
    return QStringLiteral("Unknown socket error %1").arg(wsaError);
}

}  // namespace talvo
