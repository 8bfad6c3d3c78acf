/*
 * Lets page tests run description text through the real parser into real dialog pages, with field
 * bytes kept in memory. ParseInto feeds lines to a parser, the parser asks PageBuilder for a page
 * per group, and each page gets the host pointer the builder was given. The builder owns the pages
 * but not the host, so the host has to outlive it.
 */
#pragma once

// Pages built from description text over a host that keeps its fields in a configuration
// image, and a page tree that makes real pages.

#include <QString>

#include <algorithm>
#include <cstring>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "config/config_image.h"
#include "config/my_dyn_dialog.h"
#include "config/setup_parser.h"

namespace talvo::config::test {

struct ImageHost : IPageHost {
    CConfigImage image;
    std::vector<QString> questions, errors;
    bool answerYes = false, defaultAll = false, badMet = false;
    int applyEnabled = 0, beeps = 0;
    char passwordChar = '*';

    ImageHost() { image.Reset(); }
    // Fields set before a read count as loaded, as after opening a file.
    void Seal() {
        // The image is written out and read back into itself, so the values arrive through the
        // reader that an opened file uses.
        std::string tvf;
        image.WriteTvf(&tvf, {4, 2, 1});
        std::istringstream in(tvf);
        image.ReadTvf(in);
    }
    void Set(int field, std::vector<uint8_t> bytes, int channel = 1) {
        const FieldAddress a{field, static_cast<int>(bytes.size()), channel};
        image.SetField(a.Effective(), a.length, bytes.data());
    }
    std::vector<uint8_t> Get(int field, int length, int channel = 1) const {
        std::vector<uint8_t> out(length);
        const FieldAddress a{field, length, channel};
        image.GetField(a.Effective(), length, out.data());
        return out;
    }
    bool ReadField(const FieldAddress& f, void* d, int* size, bool fromImage) override {
        // Only reads from the image succeed, as no unit stands behind this host. The size pointer
        // is tested for null but the count it points to is left as the caller set it.
        return fromImage && image.GetField(f.Effective(), f.length, d) == 0 && size;
    }
    bool WriteField(const FieldAddress& f, const void* s, int size, bool) override {
        // A source shorter than the field is padded with zeros and a longer one is cut: 2 bytes
        // for a 4-byte field give those 2 and two zeros.
        std::vector<uint8_t> data(f.length, 0);
        std::memcpy(data.data(), s, std::min(size, f.length));
        // Recorded before the image is tried, so a write that the image refuses is listed too.
        written.push_back(f);
        return image.SetField(f.Effective(), f.length, data.data()) == 0;
    }
    bool AskError(const QString& text) override {
        questions.push_back(text);
        return answerYes;
    }
    void ShowError(const QString& text) override { errors.push_back(text); }
    bool DefaultAllBadItems() const override { return defaultAll; }
    void SetDefaultAllBadItems() override { defaultAll = true; }
    void SetBadItemMet() override { badMet = true; }
    char PasswordChar() const override { return passwordChar; }
    void ErrorBeep() override { ++beeps; }
    void EnableApply() override { ++applyEnabled; }
    void ContextMenu(const QPoint&) override {}
    void CreatePageHidden(CMyDynDialog* page) override { page->CreatePage(nullptr); }
    std::vector<FieldAddress> written;
};

// Makes one page per GROUP line; HTML pages get none.
struct PageBuilder : ISetupBuilder {
    IPageHost* host;
    int dpi;
    std::vector<std::unique_ptr<CMyDynDialog>> pages;
    explicit PageBuilder(IPageHost* h, int d = 96) : host(h), dpi(d) {}
    PageRef AddPage(const PageDesc& desc) override {
        if (!desc.html.empty()) return {static_cast<int>(pages.size()) + 1000, nullptr};
        pages.push_back(std::make_unique<CMyDynDialog>(host, nullptr, dpi));
        pages.back()->SetPageName(desc.caption);
        // The id is the index in pages. The pointer stays valid while the vector grows, because
        // only the owning pointers move.
        return {static_cast<int>(pages.size()) - 1, pages.back().get()};
    }
};

// Parses description lines (a "$CHANELS" line and "$END" are added) into builder.
inline bool ParseInto(PageBuilder& builder, const std::vector<std::string>& lines,
                      const std::string& channels = "$CHANELS:4:2:1:2") {
    CSetupParser parser(&builder);
    parser.SetPause([] {});
    parser.BeginLoad("test");
    bool ok = parser.ParseSetupLine(channels);
    // After the first refused line the others are skipped and ok stays false; the result of the
    // closing "$END" is not counted.
    for (const std::string& l : lines) ok = ok && parser.ParseSetupLine(l);
    parser.ParseSetupLine("$END");
    parser.EndLoad();
    return ok;
}

}  // namespace talvo::config::test
