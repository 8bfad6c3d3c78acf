#pragma once

// The transfer manager of the running program: the worker factory, the queue and its window,
// made once the main frame exists and gone before it goes. It reports to the frame's transfers
// part.

#include <memory>

class CTransferPart;
class CAppHosts;
class CAppSettings;
class CTransferWorkerFactory;
class CTransferQueue;
class CTransferManagerDlg;

class CAppTransfers {
public:
    CAppTransfers(CTransferPart& transfers, CAppHosts& hosts, CAppSettings& settings);
    ~CAppTransfers();

    // "TransferMax", "ConnectionTimeout" and "RemoveFailed" again (after the FTP settings).
    void ReloadSettings();
    void Toggle();
    bool IsVisible() const;
    CTransferQueue& Queue() { return *m_queue; }
    CTransferWorkerFactory& Factory() { return *m_factory; }
    CTransferManagerDlg& Window() { return *m_dlg; }

private:
    CTransferPart& m_transfers;
    CAppSettings& m_settings;
    std::unique_ptr<CTransferWorkerFactory> m_factory;
    std::unique_ptr<CTransferQueue> m_queue;
    std::unique_ptr<CTransferManagerDlg> m_dlg;
};
