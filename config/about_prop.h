#pragma once

// The About page of the sheet: the interface language, the maker's web site, this computer's
// name, its system and up to five of its IPv4 addresses.

#include <QWidget>

#include "config/page_tree_dlg.h"

class QComboBox;
class QLabel;

namespace talvo::config {

class CTalvoConfigApp;
class ISheetServices;

class CAboutProp : public QWidget, public ITreePageWindow {
    Q_OBJECT
public:
    static constexpr int kDialogId = 165;
    static constexpr int kMaxAdapters = 5;
    CAboutProp(CTalvoConfigApp& app, ISheetServices* sheet);

    void InitPage() override;
    bool PageCreated() const override { return created_; }

    QComboBox* LanguageBox() const { return language_; }
    QLabel* HostName() const { return hostName_; }
    QLabel* AdapterAddress(int row) const { return addresses_[row]; }

private:
    void OnLanguagePicked(int index);

    CTalvoConfigApp& app_;
    ISheetServices* sheet_;
    bool created_ = false;
    QComboBox* language_ = nullptr;
    QLabel* link_ = nullptr;
    QLabel* hostName_ = nullptr;
    QLabel* osText_ = nullptr;
    QLabel* numbers_[kMaxAdapters] = {};
    QLabel* addresses_[kMaxAdapters] = {};
};

}  // namespace talvo::config
