#include "platform/mounts.h"

#include <sys/vfs.h>

namespace talvo {

bool IsRemoteFileSystemType(long type) {
    switch (static_cast<unsigned long>(type) & 0xFFFFFFFFul) {
        case 0x6969:      // NFS
        case 0x517B:      // SMB
        case 0xFF534D42:  // CIFS
        case 0xFE534D42:  // SMB2
        case 0x5346414F:  // AFS
        case 0x01021997:  // 9P
        case 0x00C36400:  // Ceph
        case 0x65735546:  // FUSE (sshfs, gvfs, cloud drives)
        case 0x73757245:  // Coda
        case 0x564C:      // NCP
            return true;
        default:
            return false;
    }
}

bool IsRemoteOrOfflinePath(const std::string& path) {
    if (path.find("/gvfs/") != std::string::npos) return true;
    struct statfs fs {};
    if (::statfs(path.c_str(), &fs) != 0) return false;
    return IsRemoteFileSystemType(long(fs.f_type));
}

}  // namespace talvo
