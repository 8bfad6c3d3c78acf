#pragma once

// The description-file language: one "$CHANELS:" line, GROUP pages, control lines expanded per
// channel, END. Parses line by line into an ISetupBuilder; the first error ends the file and
// leaves its text in Error().

#include <array>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/setup_item.h"

namespace talvo::config {

class CSetupParser {
public:
    struct DynamicPage {
        ISetupPage* page = nullptr;
        int pageId = 0;
        std::string name;
    };

    explicit CSetupParser(ISetupBuilder* builder = nullptr) : builder_(builder) {}
    void SetBuilder(ISetupBuilder* builder) { builder_ = builder; }

    // Before the first line of a file: channel line expected, page state and icon mark cleared.
    // displayName names the file in messages. While a load runs, the current line is attached.
    void BeginLoad(const std::string& displayName);
    void EndLoad() { loading_ = false; }
    void SetLineNumber(int n) { lineNumber_ = n; }
    int LineNumber() const { return lineNumber_; }

    // True: go on. False: stop; EndSeen() tells the normal end from an error (Error()).
    bool ParseSetupLine(const std::string& line);

    bool EndSeen() const { return endSeen_; }
    void ClearEndSeen() { endSeen_ = false; }
    bool FileMissing() const { return fileMissing_; }
    void ClearFileMissing() { fileMissing_ = false; }
    const std::string& Error() const { return error_; }
    // Line numbers of the control lines skipped since BeginLoad because an HTML page stood
    // before them.
    const std::vector<int>& StrayControlLines() const { return strayControlLines_; }

    void SetUnitFlags(uint16_t flags) { unitFlags_ = flags; }
    // The pause before a skipped stray line (100 ms; tests pass none).
    void SetPause(std::function<void()> pause) { pause_ = std::move(pause); }

    int Channels() const { return counts_[0]; }
    int HifiChannels() const { return counts_[1]; }
    int OutChannels() const { return counts_[2]; }
    int FourthCount() const { return counts_[3]; }
    const std::vector<DynamicPage>& Pages() const { return pages_; }

private:
    struct Line;
    struct Copies {
        int first = 1, last = 0;
        bool letter = false;
        bool made = false;
    };

    bool ChannelLine(std::string_view text);
    bool GroupLine(std::string_view text);
    bool ControlLine(std::string_view text);
    bool StrayLine(const std::string& line);
    bool CopiesFor(int flag, Copies* copies);
    bool MakeControls(Line& l, const Copies& copies);
    bool BuildCopy(Line& l, int index, const Copies& copies);
    SetupItem* Add(Line& l, int kind, int placement, const std::string& text, bool disabled);
    void SetField(Line& l, SetupItem* item, int channel);

    bool BadLine(const char* field = nullptr);
    bool Fail(std::string text);

    ISetupBuilder* builder_;
    std::function<void()> pause_;
    bool loading_ = false;
    std::string displayName_;
    std::string currentLine_;
    bool expectChannelLine_ = true;
    std::array<int, 4> counts_{};
    int lineNumber_ = 1;
    int emptyLines_ = 0;
    bool fileMissing_ = false;
    bool endSeen_ = false;
    bool skipGroup_ = false;
    ISetupPage* currentPage_ = nullptr;
    bool htmlPage_ = false;  // the last GROUP line made an HTML page
    std::vector<int> strayControlLines_;
    int flag_ = 0;
    std::array<int, 4> parents_{-1, -1, -1, -1};
    int iconMark_ = 0;
    int pageIdCounter_ = 3000;
    int controlIdCounter_ = 2000;
    std::vector<DynamicPage> pages_;
    // Bit check boxes seen on the current page, by field number and channel: the first of a
    // field holds its whole word.
    std::set<std::pair<int, int>> bitFields_;
    uint16_t unitFlags_ = 0;
    std::string error_;
};

// Copy suffixes and the channel help text, exposed for the page tests.
std::string CopyCaption(const std::string& caption, int index, bool letter);
std::string CopyHelp(const std::string& help, int index, bool letter);
std::string CopyDirDefault(const std::string& text, int index, bool letter);

}  // namespace talvo::config
