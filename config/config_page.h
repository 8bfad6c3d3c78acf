#pragma once

// The configuration sheet and its pages as the load and write sequences see them.

#include <string>
#include <vector>

namespace talvo::config {

class IConfigPage {
public:
    enum class Kind { Dynamic, AdminPassword, Other };
    virtual ~IConfigPage() = default;
    virtual Kind PageKind() const = 0;
    virtual std::string PageName() const = 0;

    // A page built from the description: its fields from the unit or the image.
    virtual bool LoadFields(bool /*fromImage*/) { return true; }
    virtual bool IsModified() const { return false; }
    // Sets *rebootNeeded when a written field asks for a unit restart.
    virtual bool StoreFields(bool /*writeAll*/, bool /*toImage*/, bool* /*rebootNeeded*/) {
        return true;
    }
    // Before anything is written: why a value the write would store does not fit its field
    // (the field named), or empty.
    virtual std::string FieldProblem(bool /*writeAll*/) { return {}; }

    // The administrator page.
    virtual void ResetControls() {}
    virtual bool PasswordChanged() const { return false; }
    virtual bool StorePassword() { return true; }
};

class IConfigSheet {
public:
    virtual ~IConfigSheet() = default;
    // The sheet's pages in order; nullptr for an entry without a page object.
    virtual std::vector<IConfigPage*> PageList() = 0;
    virtual void WriteBegins() = 0;
    virtual void WriteEnds() = 0;
    virtual void SelectPage(IConfigPage* page) = 0;
    // The reboot warning with its "don't show again" box starting at suppressed; returns the
    // box's state when closed.
    virtual bool RebootWarning(bool suppressed) = 0;
};

}  // namespace talvo::config
