// A unit's description file (setup.dat, fetched from the unit's web server), parsed line by line
// into pages that lay out their items as the real pages do. Beyond not crashing: no accepted
// item may name a field whose 16-bit wire header would wrap or whose bytes no datagram holds.
#include <memory>
#include <string>
#include <vector>

#include "config/config_image.h"
#include "config/dyn_layout.h"
#include "config/setup_parser.h"
#include "fuzz/fuzz_input.h"

namespace {

using namespace talvo::config;

class Page : public ISetupPage {
public:
    SetupItem* AddItem(const ControlDesc& desc) override {
        items_.push_back(std::make_unique<SetupItem>());
        items_.back()->desc = desc;
        layout_.PlaceItem(desc.kind, desc.placement, [](int right) { return right / 2; });
        return items_.back().get();
    }
    void AddRowSpace() override { layout_.AddToRow(layout_.Values().rowHeight); }
    void RemoveRowSpace() override { layout_.AddToRow(-layout_.Values().rowHeight); }
    void AddHalfRowSpace() override { layout_.AddToRow(layout_.Values().rowHeight / 2); }
    void AddThirdRowSpace() override { layout_.AddToRow(layout_.Values().rowHeight / 3); }
    void AddToRow(int n) override { layout_.AddToRow(n); }
    void AddGroupOffset(int n) override { layout_.AddGroupOffset(n); }
    void SetGroupWidth(int n) override { layout_.SetGroupWidth(n); }
    void SetClockItem(SetupItem*) override {}
    void SetDialogId(int) override {}

    std::vector<std::unique_ptr<SetupItem>> items_;
    RowLayout layout_;
};

class Builder : public ISetupBuilder {
public:
    PageRef AddPage(const PageDesc& desc) override {
        if (!desc.html.empty()) return {static_cast<int>(pages_.size()) + 1000, nullptr};
        pages_.push_back(std::make_unique<Page>());
        return {static_cast<int>(pages_.size()) - 1, pages_.back().get()};
    }
    std::vector<std::unique_ptr<Page>> pages_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    talvo::fuzz::Input in{data, size};
    Builder builder;
    CSetupParser parser(&builder);
    parser.SetPause([] {});
    parser.SetUnitFlags(static_cast<uint16_t>(in.TakeByte() << 8 | in.TakeByte()));
    parser.BeginLoad("setup.dat");
    const std::string text(reinterpret_cast<const char*>(in.data), in.size);
    size_t start = 0;
    int number = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        parser.SetLineNumber(++number);
        if (!parser.ParseSetupLine(line)) break;
        start = end + 1;
    }
    parser.EndLoad();
    // A stop is either the end line or an error that says what went wrong.
    TALVO_FUZZ_CHECK(parser.EndSeen() || start > text.size() || !parser.Error().empty());
    for (const auto& page : builder.pages_) {
        for (const auto& item : page->items_) {
            if (item->cmosField == 0) continue;
            const FieldAddress f{item->cmosField, item->cmosLength, item->channel};
            TALVO_FUZZ_CHECK(f.field >= 1 && f.field <= kMaxFieldNumber);
            TALVO_FUZZ_CHECK(f.length >= 1 && f.length <= kMaxFieldLength);
            TALVO_FUZZ_CHECK(f.Effective() <= kMaxFieldNumber);
        }
        const DlgRect& t = page->layout_.TemplateRect();
        TALVO_FUZZ_CHECK(t.right <= RowLayout::kLimit + 5 && t.bottom <= RowLayout::kLimit + 5);
    }
    return 0;
}
