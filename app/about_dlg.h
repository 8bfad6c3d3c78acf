#pragma once

// "About TalvoView": the program's version and build, the system and processor it runs on, the
// web and support links.

#include <QString>

#include "controls/common_dialogs.h"

class CStaticFader;
class QLabel;

// "Remote Monitor TalvoView. Version 1.09.01" with the edition, version and release strings.
QString AboutVersionText();
// The build line: the program's version and the day it was built.
QString AboutBuildText();
// The processor's name as the system reports it ("Unknown CPU" when it does not).
QString GetCpuName();

class CAboutDlg : public CCodeDialog {
public:
    static constexpr const char* kWebAddress = "www.talvolog.example.com";
    static constexpr const char* kSupportAddress = "support@talvolog.example.com";

    explicit CAboutDlg(QWidget* parent = nullptr);
    int DoModal();
    CStaticFader* VersionFader() const { return m_version; }

private:
    CStaticFader* m_version;
};
