#pragma once

// A test that runs against either loopback FTP server with the login used on it: pyftpdlib with
// the user "unit", or vsftpd with its anonymous login.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "ftp/test_servers.h"
#include "support/temp_dir.h"

namespace ftptest {

enum class ServerKind { Py, Vsftpd };

template <class Param>
class OnLoginServer : public ::testing::TestWithParam<Param> {
protected:
    // Starts the server on root: a pyftpdlib that does not start fails the test, a vsftpd that
    // cannot run here skips it; the caller returns on HasFatalFailure() or IsSkipped().
    void StartLoginServer(ServerKind kind, const PyOptions& options = {}) {
        if (kind == ServerKind::Py) {
            py = std::make_unique<PyFtpServer>(root.path(), options);
            ASSERT_TRUE(py->running()) << py->error();
            port = py->port();
            user = "unit";
            password = "secret";
        } else {
            // vsftpd lists no folder that others cannot read, the login folder included.
            namespace fs = std::filesystem;
            fs::permissions(root.path(), fs::perms::owner_all | fs::perms::group_read |
                                             fs::perms::group_exec | fs::perms::others_read |
                                             fs::perms::others_exec);
            vs = std::make_unique<VsftpdServer>(root.path());
            if (!vs->running()) GTEST_SKIP() << "vsftpd cannot run here: " << vs->error();
            port = vs->port();
            user = "anonymous";
            password = "test@";
        }
    }

    TempDir root;  // the login folder; the servers stop before it goes
    std::unique_ptr<PyFtpServer> py;
    std::unique_ptr<VsftpdServer> vs;
    int port = 0;
    std::string user = "unit", password = "secret";
};

}  // namespace ftptest
