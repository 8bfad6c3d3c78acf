#pragma once

// A configuration page: built item by item from the description, filled from the unit or the
// configuration image, tracking what the user changed and writing it back.

#include <QDateTime>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config/config_image.h"
#include "config/config_page.h"
#include "config/dyn_dialog.h"
#include "config/setup_item.h"
#include "config/unit_code_page.h"

class QButtonGroup;

namespace talvo::config {

class CMyDynDialog;
class CTalvoConfigApp;

// A page message from the string table, filled printf-style (outside texts only as arguments).
QString PageMessage(uint32_t id, ...);

// What a page needs of the program: field access, the error boxes, the bad-value flags of one
// load, the password character, and the sheet's Apply button and context menu.
class IPageHost {
public:
    virtual ~IPageHost() = default;
    virtual bool ReadField(const FieldAddress& field, void* destination, int* size,
                           bool fromImage) = 0;
    virtual bool WriteField(const FieldAddress& field, const void* source, int size,
                            bool toImage) = 0;
    // The error question box: true for Yes.
    virtual bool AskError(const QString& text) = 0;
    virtual void ShowError(const QString& text) = 0;
    virtual bool DefaultAllBadItems() const = 0;
    virtual void SetDefaultAllBadItems() = 0;
    virtual void SetBadItemMet() = 0;
    virtual char PasswordChar() const = 0;
    // The code page the unit keeps its texts in.
    virtual UnitCodePage CodePage() const { return UnitCodePage::Western; }
    // The code page the texts of the loaded configuration file were written in.
    virtual UnitCodePage ImageCodePage() const { return CodePage(); }
    virtual void ErrorBeep() = 0;
    virtual void EnableApply() = 0;
    virtual void ContextMenu(const QPoint& globalPos) = 0;
    // Has the page window made (hidden) by whoever holds the pages.
    virtual void CreatePageHidden(CMyDynDialog* page) = 0;
};

// The host over the application object; the sheet supplies Apply, the menu and page creation.
class CAppPageHost : public IPageHost {
public:
    explicit CAppPageHost(CTalvoConfigApp& app) : app_(app) {}
    bool ReadField(const FieldAddress& f, void* d, int* size, bool fromImage) override;
    bool WriteField(const FieldAddress& f, const void* s, int size, bool toImage) override;
    bool AskError(const QString& text) override;
    void ShowError(const QString& text) override;
    bool DefaultAllBadItems() const override;
    void SetDefaultAllBadItems() override;
    void SetBadItemMet() override;
    char PasswordChar() const override;
    UnitCodePage CodePage() const override;
    UnitCodePage ImageCodePage() const override;
    void ErrorBeep() override;
    void EnableApply() override { if (enableApply) enableApply(); }
    void ContextMenu(const QPoint& p) override { if (contextMenu) contextMenu(p); }
    void CreatePageHidden(CMyDynDialog* page) override;

    std::function<void()> enableApply;
    std::function<void(const QPoint&)> contextMenu;
    std::function<void(CMyDynDialog*)> createPage;

private:
    CTalvoConfigApp& app_;
};

class CMyDynDialog : public CDynDialogEx, public ISetupPage, public IConfigPage {
public:
    explicit CMyDynDialog(IPageHost* host, QWidget* parent = nullptr, int dpi = 0);
    ~CMyDynDialog() override;

    // Built by the description parser.
    SetupItem* AddItem(const ControlDesc& desc) override;
    void AddRowSpace() override;
    void RemoveRowSpace() override;
    void AddHalfRowSpace() override;
    void AddThirdRowSpace() override;
    void AddToRow(int n) override;
    void AddGroupOffset(int n) override;
    void SetGroupWidth(int n) override;
    void SetClockItem(SetupItem* item) override;
    void SetDialogId(int id) override { dialogId_ = id; }

    // As the sheet sees it.
    Kind PageKind() const override { return Kind::Dynamic; }
    std::string PageName() const override { return name_; }
    void SetPageName(std::string name) { name_ = std::move(name); }
    bool LoadFields(bool fromImage) override;
    bool IsModified() const override { return modified_; }
    bool StoreFields(bool writeAll, bool toImage, bool* rebootNeeded) override;
    std::string FieldProblem(bool writeAll) override;

    bool LoadValues(bool push, bool fromImage);
    bool PushValues(bool fromImage);
    bool WriteValues(bool writeAll, bool* rebootNeeded, bool toImage);
    void SetDefaults();
    bool Reload();
    void ShowPage(bool show);

    void SetModified();
    void ClearModified();
    // Data exchange of a created page: controls into the items (save) or back.
    void UpdateData(bool save) {
        if (IsCreated()) DoDataExchange(save);
    }
    void RunFieldAction(const SetupItem& item);
    void EnableByField(int target, bool enable);
    void StartClock();
    void StopClock();
    bool ClockRunning() const { return clockTimer_ && clockTimer_->isActive(); }
    // One clock tick (the timer's; tests call it with an injected time source).
    void ClockTick();
    void SetTimeSource(std::function<QDateTime()> now) { now_ = std::move(now); }

    bool CheckPasswordConfirm(int controlId);
    bool CheckUniqueText(int controlId);
    bool CheckUniqueStored(int controlId, const std::string& text);

    int FindItemById(int controlId) const;
    int ItemCount() const { return static_cast<int>(rows_.size()); }
    SetupItem& Item(int index);
    QWidget* Control(int index) const;
    QWidget* ControlById(int controlId) const;
    int DialogId() const { return dialogId_; }
    bool FieldsInitialised() const { return fieldsInitialised_; }
    // The time a TIME item shows (value plus the time since its base).
    QDateTime ClockValue(int index) const;

protected:
    QWidget* MakeControl(CDynDlgItem& item) override;
    void OnInitDialog() override;
    void DoDataExchange(bool save) override;
    void ReportFailure(const QString& text) override;
    void OnMousePress(QMouseEvent* event) override;

private:
    struct Row;
    Row* RowOf(const SetupItem& item) const;
    QWidget* MakeKindControl(Row& row, CDynDlgItem& item);
    void WidenForText(CDynDlgItem& item, const QString& widest);
    // What the user knows the field by: its label's text, else the control's caption.
    QString FieldName(const Row& row) const;
    // A value the field cannot take, said with the field's name; false after saying it.
    bool RefuseValue(const Row& row, const QString& why);
    void ConnectControl(Row& row, QWidget* control);
    void InitialValues(Row& row);
    void FillControl(Row& row, bool* replaced);
    bool FillList(Row& row);
    void OnControlCommand(Row& row, int code);
    void OnScroll(Row& row, int code);
    void OnDateTimeChange(Row& row, const QDateTime& picked);
    void WriteValueBox(const Row& row, const QString& text);
    void SetSpin(Row& row, int value);
    void SetSlider(Row& row, int value);
    bool LoadItem(Row& row, const uint8_t* bytes);
    std::string UnitText(const uint8_t* bytes) const;
    bool readingImage_ = false;  // LoadValues reads a configuration file's image
    // The characters of a text field the unit's code page cannot hold, named; empty when none.
    QString CodePageProblem(const Row& row) const;
    // Marks the field (and, when typed, says which characters) while its text does not fit.
    void MarkCodePage(Row& row, bool typed);
    bool LoadDateTimeOrBox(Row& row, const uint8_t* bytes);
    const Row* BitHolderOf(const SetupItem& item) const;
    void ExchangeRadio(Row& row, bool save);
    bool CheckRange(Row& row, int64_t number, int minimum, int maximum);
    bool AskBad(const QString& text);
    bool WriteItem(Row& row, bool writeAll, bool toImage);
    bool WriteBitHolder(Row& row, bool writeAll, bool toImage);
    bool WriteBytes(const Row& row, const void* data, int size, bool toImage);
    void DefaultItem(Row& row);
    int Selection(const Row& row) const;
    QString ControlText(const Row& row) const;
    void EnsureWindow();
    // A page without its window: the items made to hold what its controls would hold.
    void SettleModel();
    QString ModelText(const Row& row) const;
    QDateTime Now() const { return now_ ? now_() : QDateTime::currentDateTime(); }

    IPageHost* host_;
    std::vector<std::unique_ptr<Row>> rows_;
    std::string name_;
    Row* clockRow_ = nullptr;
    std::unique_ptr<QTimer> clockTimer_;
    std::function<QDateTime()> now_;
    int dialogId_ = 0;
    bool modified_ = false;
    bool initialising_ = true;
    bool fieldsInitialised_ = false;
};

}  // namespace talvo::config
