#pragma once

// Which mount a path lies on, as far as the readers of many files need to know: a network or
// user-space (FUSE, gvfs) file system may answer slowly or not at all, so such files are skipped
// where a Windows program would skip offline files. Qt-free.

#include <string>

namespace talvo {

// True for a path on NFS, SMB/CIFS, AFS, 9P, Ceph, FUSE or below a gvfs folder; false for
// local disks and when the path cannot be examined.
bool IsRemoteOrOfflinePath(const std::string& path);
// The same by a statfs file-system type (exposed for tests).
bool IsRemoteFileSystemType(long type);

}  // namespace talvo
