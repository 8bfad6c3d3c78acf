/*
 * Builds the transfer machinery from the bottom up: the worker factory, the queue that draws on
 * it, then the window that shows the queue. The queue is handed to the frame's transfers part
 * last, once everything behind it stands, and is taken away from it first when the object goes.
 * Whether the window shows is kept in a setting that is saved on each toggle or hide.
 */
#include "app/app_transfers.h"

#include "app/app_hosts.h"
#include "app/app_settings.h"
#include "archive/erase_thread.h"
#include "ftp/transfer_manager_dlg.h"
#include "ftp/transfer_queue.h"
#include "mainwnd/transfer_part.h"
#include "platform/registry.h"
#include "platform/setting_keys.h"

CAppTransfers::CAppTransfers(CTransferPart& transfers, CAppHosts& hosts, CAppSettings& settings)
    : m_transfers(transfers), m_settings(settings) {
    m_factory = std::make_unique<CTransferWorkerFactory>(&hosts);
    // The maker holds a reference to hosts, and the queue and factory hold its address, so hosts
    // must outlive this object.
    m_factory->SetArchiveTaskMaker([&hosts](const TransferTask& t, int) {
        auto w = std::make_unique<CEraseThread>();
        w->m_pApp = &hosts;
        w->m_nMode = t.mode;
        w->m_strTitle = t.title;
        w->m_strRoot = t.root;
        w->m_bNoRequeue = true;
        return std::unique_ptr<CWorkerThread>(std::move(w));
    });
    m_queue = std::make_unique<CTransferQueue>(m_factory.get(), &transfers, &hosts);
    // Writes straight into the queue's fields, so it can run only once the queue exists.
    ReloadSettings();
    m_dlg = std::make_unique<CTransferManagerDlg>(m_queue.get());
    m_dlg->m_bSavePosition = talvo::GetProfileInt("FTPSettings", SettingKey::SavePosition, 1) != 0;
    m_dlg->onHidden = [this] {
        m_settings.Set(SettingKey::ShowTransferManager, 0);
        m_settings.Save({SettingKey::ShowTransferManager});
    };
    m_dlg->ShowManager(m_settings.On(SettingKey::ShowTransferManager));
    transfers.SetTransferQueue(m_queue.get());
}

CAppTransfers::~CAppTransfers() {
    // The part and the window both hold plain pointers to the queue, so the part lets go and the
    // window is destroyed before the queue. The factory, which the queue points to, goes last with
    // the members.
    m_transfers.SetTransferQueue(nullptr);
    m_dlg.reset();
    m_queue.reset();
}

void CAppTransfers::ReloadSettings() {
    m_queue->m_nTransferMax = m_settings.Int(SettingKey::TransferMax);
    m_queue->m_nConnectionTimeout = m_settings.Int(SettingKey::ConnectionTimeout);
    m_queue->m_bRemoveFailed = m_settings.On(SettingKey::RemoveFailed);
}

void CAppTransfers::Toggle() {
    const bool show = !m_dlg->isVisible();
    m_dlg->ShowManager(show);
    m_settings.Set(SettingKey::ShowTransferManager, show ? 1 : 0);
    m_settings.Save({SettingKey::ShowTransferManager});
}

bool CAppTransfers::IsVisible() const {
    return m_dlg->isVisible();
}
