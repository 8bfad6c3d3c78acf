/*
 * Implements the page and builder interfaces in memory: the builder stores a RecordedPage per
 * added page, and that page logs the calls made on it. Tests can then read the public fields or
 * search with OfKind and Named.
 */
#pragma once

// A page tree that records what the description parser builds.

#include <memory>
#include <string>
#include <vector>

#include "config/setup_item.h"

namespace talvo::config::test {

struct RecordedPage : ISetupPage {
    PageDesc desc;
    int dialogId = 0;
    // Held by pointer so that the addresses AddItem returns stay valid when the vector grows.
    std::vector<std::unique_ptr<SetupItem>> items;
    // Layout calls in call order as short tokens: AddToRow(3) gives "+3", AddToRow(-2) gives
    // "+-2".
    std::vector<std::string> layout;
    SetupItem* clock = nullptr;

    SetupItem* AddItem(const ControlDesc& d) override {
        items.push_back(std::make_unique<SetupItem>());
        items.back()->desc = d;
        return items.back().get();
    }
    void AddRowSpace() override { layout.push_back("row"); }
    void RemoveRowSpace() override { layout.push_back("-row"); }
    void AddHalfRowSpace() override { layout.push_back("half"); }
    void AddThirdRowSpace() override { layout.push_back("third"); }
    void AddToRow(int n) override { layout.push_back("+" + std::to_string(n)); }
    void AddGroupOffset(int n) override { layout.push_back("offg" + std::to_string(n)); }
    void SetGroupWidth(int n) override { layout.push_back("sizeg" + std::to_string(n)); }
    void SetClockItem(SetupItem* item) override { clock = item; }
    void SetDialogId(int id) override { dialogId = id; }
    // Keeps insertion order; the pointers are borrowed from the page.
    std::vector<const SetupItem*> OfKind(int kind) const {
        std::vector<const SetupItem*> out;
        for (const auto& i : items)
            if (i->desc.kind == kind) out.push_back(i.get());
        return out;
    }
};

struct RecordingBuilder : ISetupBuilder {
    std::vector<std::unique_ptr<RecordedPage>> pages;  // HTML pages too, page == desc only
    PageRef AddPage(const PageDesc& d) override {
        pages.push_back(std::make_unique<RecordedPage>());
        pages.back()->desc = d;
        // The handle is the index in pages, so the first page gets 0.
        const int handle = static_cast<int>(pages.size()) - 1;
        return {handle, d.html.empty() ? pages.back().get() : nullptr};
    }
    // With duplicate captions the earliest page wins; null when none matches.
    RecordedPage* Named(const std::string& name) const {
        for (const auto& p : pages)
            if (p->desc.caption == name) return p.get();
        return nullptr;
    }
};

}  // namespace talvo::config::test
