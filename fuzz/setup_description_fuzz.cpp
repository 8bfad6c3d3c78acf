// A unit's description file (setup.dat, fetched from the unit's web server), parsed line by line
// into pages that keep what they are given.
#include <memory>
#include <string>
#include <vector>

#include "config/setup_parser.h"
#include "fuzz/fuzz_input.h"

namespace {

using namespace talvo::config;

class Page : public ISetupPage {
public:
    SetupItem* AddItem(const ControlDesc& desc) override {
        items_.push_back(std::make_unique<SetupItem>());
        items_.back()->desc = desc;
        return items_.back().get();
    }
    void AddRowSpace() override {}
    void RemoveRowSpace() override {}
    void AddHalfRowSpace() override {}
    void AddThirdRowSpace() override {}
    void AddToRow(int) override {}
    void AddGroupOffset(int) override {}
    void SetGroupWidth(int) override {}
    void SetClockItem(SetupItem*) override {}
    void SetDialogId(int) override {}

    std::vector<std::unique_ptr<SetupItem>> items_;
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
    return 0;
}
