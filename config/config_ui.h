#pragma once

// The two ways the configuration program shows its boxes: widgets, or text on standard error for
// the --check mode (no display needed).

#include "config/config_app.h"

namespace talvo::config {

class CWidgetUi : public IConfigUi {
public:
    int MessageBox(Box kind, const QString& text) override;
    int TitledBox(Box kind, const QString& title, const QString& text) override;
    void ErrorDialog(const QString& text) override;
    void Beep() override;
};

class CConsoleUi : public IConfigUi {
public:
    // Questions are answered No.
    int MessageBox(Box kind, const QString& text) override;
    void ErrorDialog(const QString& text) override;
    void Beep() override {}
};

}  // namespace talvo::config
