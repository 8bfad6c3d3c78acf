/*
 * Runs login, connection and sheet as modal dialogs and owns the sheet from the connection to the
 * end of its run. RunConnection must succeed before RunSheet has anything to show.
 */
#include "config/config_dialogs.h"

#include "config/config_sheet.h"
#include "config/login_dlg.h"
#include "platform/debug_trace.h"

#include <QTimer>

namespace talvo::config {

CWidgetDialogs::CWidgetDialogs() = default;

CWidgetDialogs::~CWidgetDialogs() {
    DropSheet();
}

void CWidgetDialogs::DropSheet() {
    // The application and its parser hold plain pointers to the sheet, so both are cleared before
    // it is destroyed.
    if (app_) {
        app_->SetupParser().SetBuilder(nullptr);
        app_->SetSheet(nullptr);
    }
    sheet_.reset();
}

bool CWidgetDialogs::RunLogin(CTalvoConfigApp& app) {
    CLoginDlg login(app);
    return login.exec() == QDialog::Accepted;
}

bool CWidgetDialogs::RunConnection(CTalvoConfigApp& app) {
    DropSheet();
    app_ = &app;
    sheet_ = std::make_unique<CConfigSheet>(app);
    app.SetupParser().SetBuilder(sheet_.get());
    app.SetSheet(sheet_.get());
    sheet_->AddStartPages();
    CConnectDlg connect(app);
    const bool ok = connect.exec() == QDialog::Accepted;
    if (!ok) DropSheet();
    return ok;
}

void CWidgetDialogs::RunSheet(CTalvoConfigApp&) {
    if (!sheet_) return;
    // Queued with no delay, so the trace appears once exec runs its event loop.
    QTimer::singleShot(0, sheet_.get(), [] { talvo::debugTrace("talvoConfig: sheet open"); });
    sheet_->exec();
    DropSheet();
}

}  // namespace talvo::config
