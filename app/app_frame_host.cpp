#include "app/app_frame_host.h"

#include "app/app_hosts.h"
#include "app/vornex_app.h"

namespace {
AppInt* member(CVornexApp& a, FrameSetting s) {
    switch (s) {
        case FrameSetting::Trace:
            return &a.m_Trace;
        case FrameSetting::Tree:
            return &a.m_Tree;
        case FrameSetting::Panel1:
            return &a.m_Panel1;
        case FrameSetting::Panel2:
            return &a.m_Panel2;
        case FrameSetting::TraceColor:
            return &a.m_TraceColor;
        case FrameSetting::TraceTypeLog:
            return &a.m_TraceTypeLog;
        case FrameSetting::TraceTypeFTP:
            return &a.m_TraceTypeFTP;
        case FrameSetting::TraceTypeSound:
            return &a.m_TraceTypeSound;
        case FrameSetting::TraceTypeSoundStatus:
            return &a.m_TraceTypeSoundStatus;
        case FrameSetting::NotEnabel:
            return &a.m_NotEnabel;
        case FrameSetting::NotActIcon:
            return &a.m_NotActIcon;
        case FrameSetting::NotActPopup:
            return &a.m_NotActPopup;
        case FrameSetting::NotTypSysLog:
            return &a.m_NotTypSysLog;
        case FrameSetting::NotTypUnitEr:
            return &a.m_NotTypUnitEr;
        case FrameSetting::NotTypChannelLog:
            return &a.m_NotTypChannelLog;
        case FrameSetting::NotChLogAll:
            return &a.m_NotChLogAll;
        case FrameSetting::NotChLogBegin:
            return &a.m_NotChLogBegin;
        case FrameSetting::NotChLogEnd:
            return &a.m_NotChLogEnd;
        case FrameSetting::bSyncEn:
            return &a.m_bSyncEn;
        case FrameSetting::bSyncWarn:
            return &a.m_bSyncWarn;
        case FrameSetting::bSyncStart:
            return &a.m_bSyncStart;
        case FrameSetting::MenuMonitor:
            return &a.m_bMonitorMode;
        case FrameSetting::MenuFTP:
            return &a.m_MenuFTP;
        case FrameSetting::MenuLocalOp:
            return &a.m_MenuLocalOp;
        case FrameSetting::LogLoadMode:
            return &a.m_LogLoadMode;
        case FrameSetting::ShowTransferManager:
            return &a.m_ShowTransferManager;
        case FrameSetting::AbsTime:
            return &a.m_AbsTime;
    }
    return nullptr;
}
}  // namespace

QString CAppFrameHost::GetAppTitle() {
    return m_app.GetAppTitle();
}

std::vector<FrameUnitProfile> CAppFrameHost::GetUnitProfiles() {
    std::vector<FrameUnitProfile> out;
    for (const CMyDataConnection& c : m_app.m_units) {
        FrameUnitProfile p;
        p.name = QString::fromStdString(c.m_strName);
        p.address = QString::fromStdString(c.m_strAddress);
        p.description = QString::fromStdString(c.m_strDescription);
        p.login = QString::fromStdString(c.m_strLogin);
        p.password = QString::fromStdString(c.m_strPassword);
        p.startupMonitoring = c.m_bStartup != 0;
        p.channels = c.m_nChannels;
        out.push_back(p);
    }
    return out;
}

int CAppFrameHost::GetSetting(FrameSetting s) {
    AppInt* m = member(m_app, s);
    return m ? m->load() : 0;
}

void CAppFrameHost::SetSetting(FrameSetting s, int value) {
    if (s == FrameSetting::LogLoadMode) {
        m_app.SetLogLoadMode(value);
    } else if (AppInt* m = member(m_app, s)) {
        m->store(value);
    }
}

void CAppFrameHost::SaveTraceSetting() {
    m_app.SaveTraceSetting();
}
void CAppFrameHost::SavePanelSettings() {
    m_app.SavePanelSettings();
}
void CAppFrameHost::SaveAllSettings() {
    m_app.SaveAllSettings();
}
void CAppFrameHost::SetWasMaximised(bool maximised) {
    m_app.m_bWasMaximised = maximised;
}
bool CAppFrameHost::WasMaximised() {
    return m_app.m_bWasMaximised != 0;
}
int64_t CAppFrameHost::GetNextTimeSync() {
    return m_app.m_nextTimeSync;
}
void CAppFrameHost::ScheduleNextTimeSync() {
    m_app.ScheduleNextTimeSync();
}
talvo::IUnitLinkHost* CAppFrameHost::AppLinkHost() {
    return &m_app.Hosts();
}
