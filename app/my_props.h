#pragma once

// The Options sheet "Program Settings": the pages in one scrolling row of tabs, OK and Cancel. It
// is filled from the application before it opens; OK first checks every page (a page with a
// problem is brought to the front with its message and the sheet stays open), then the FTP and
// SyncTime pages that were shown store their own values, and the caller applies the rest with
// StoreToApp.

#include <QDialog>

#include <memory>
#include <vector>

#include "app/options_pages.h"
#include "app/options_values.h"

class CVornexApp;
class QTabWidget;

class CMyProps : public QDialog {
public:
    explicit CMyProps(QWidget* parent = nullptr);
    ~CMyProps() override;

    // Copies the application's settings into the pages.
    void LoadFromApp(CVornexApp& app);
    // Fills the pages from values (the gallery and tests).
    void LoadValues(const OptionsValues& v, const OptionsBaseline& base);
    int DoModal() { return exec(); }
    // After OK: applies and saves everything; true when the user agreed to a restart.
    bool StoreToApp(CVornexApp& app, IOptionsEffects& effects);

    // The pages' values as they stand now.
    OptionsValues Values() const;
    QTabWidget* Tabs() const { return m_tabs; }
    COptionsPage* Page(const QString& caption) const;
    template <class P>
    P* Find() const {
        for (COptionsPage* p : m_pages)
            if (auto* page = dynamic_cast<P*>(p)) return page;
        return nullptr;
    }
    // OK's check of every page; false when one refused (it is then the current page).
    bool ValidatePages();

    void accept() override;

private:
    QTabWidget* m_tabs;
    std::vector<COptionsPage*> m_pages;
    int m_shownPage = 0;  // the page the user is on: leaving it checks its fields
    OptionsValues m_loaded;
    OptionsBaseline m_base;
};
