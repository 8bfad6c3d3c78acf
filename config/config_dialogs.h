#pragma once

// The dialogs of a configuration run on the screen: login, connection, then the sheet, which
// exists from before the connection so that the description's pages join it as they are read.

#include <memory>

#include "config/config_app.h"

namespace talvo::config {

class CConfigSheet;

class CWidgetDialogs : public IConfigDialogs {
public:
    CWidgetDialogs();
    ~CWidgetDialogs() override;
    bool RunLogin(CTalvoConfigApp& app) override;
    bool RunConnection(CTalvoConfigApp& app) override;
    void RunSheet(CTalvoConfigApp& app) override;
    bool CanRetryLogin() const override { return true; }
    CConfigSheet* Sheet() const { return sheet_.get(); }
    // What the end of the sheet's run does: the sheet and its pages go.
    void DropSheet();

private:

    CTalvoConfigApp* app_ = nullptr;
    std::unique_ptr<CConfigSheet> sheet_;
};

}  // namespace talvo::config
