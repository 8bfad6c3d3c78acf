/*
 * Stands in for the playback engine: a real message thread runs, but no sound is played. Messages
 * handled on that thread are stored under m_lock, and posted() hands a test a copy of them, while
 * PlayFile records its calls directly on the caller's thread. Tests steer the reported state
 * through the public flags; the format and position queries return fixed values.
 */
#pragma once

#include <functional>
#include <mutex>
#include <vector>

#include "app/vornex_app.h"
#include "playback/play_messages.h"

// An engine thread that records the commands it gets.
class FakePlayEngine : public IPlayEngine {
public:
    struct Posted {
        uint32_t id;
        uint64_t wParam;
        int64_t lParam;
    };
    struct PlayCall {
        std::string path;
        int sourceType;
        bool toFile, option14, option13;
    };

    FakePlayEngine() {
        // The handler is registered before the thread starts, so no message can arrive without it.
        // Ids outside this range are not recorded.
        m_thread.map().onRange(WM_USER, WM_USER + 0x7FF, [this](talvo::Message& m) {
            {
                // The inner block releases the lock before onQuit runs, so a callback that waits
                // for another reader of m_posted cannot deadlock.
                std::lock_guard lock(m_lock);
                m_posted.push_back({m.id, m.wParam, m.lParam});
            }
            if (m.id == WM_PLAYER_QUIT) {
                if (onQuit) onQuit();
                if (!ignoreQuit) m_thread.PostQuit(0);
            }
        });
        m_thread.Start();
    }
    ~FakePlayEngine() override {
        // The thread has to end here: m_lock and m_posted, which its handler uses, are declared
        // after m_thread and would be destroyed before it.
        ignoreQuit = false;
        m_thread.StopThread();
    }

    bool PostThreadMessage(uint32_t id, uint64_t w, int64_t l) override {
        return m_thread.PostThreadMessage(id, w, l);
    }
    bool PlayFile(const std::string& path, int type, bool toFile, bool o14, bool o13) override {
        plays.push_back({path, type, toFile, o14, o13});
        return true;
    }
    bool IsPlaying() const override { return playing; }
    bool IsStopped() const override { return stopped; }
    void ClearStopped() override { stopped = false; }
    int64_t GetPositionMs() const override { return 1500; }
    int GetPlayState() const override { return 1; }
    bool IsCompressed() const override { return false; }
    int GetSampleRate() const override { return 8000; }
    int64_t GetBitRate() const override { return 128000; }
    int GetChannels() const override { return 1; }
    int GetCodecInfo() const override { return 0; }
    int GetBitsPerSample() const override { return 16; }
    bool WaitWorkerDone() override { return true; }
    void RequestBlockResize() override { resizeRequested = true; }
    void SetNotifyWnd(const talvo::MessageTarget&) override {}
    bool Join(uint32_t ms) override { return m_thread.Join(ms); }

    // Waits until the thread has handled what was posted so far.
    std::vector<Posted> posted() {
        // send returns once the handler has run, after the messages queued earlier. The marker is
        // the last id of the recorded range, so it is stored as well and the loop below drops it.
        m_thread.target().send(WM_USER + 0x7FF);
        std::lock_guard lock(m_lock);
        std::vector<Posted> out;
        for (const auto& p : m_posted)
            if (p.id != WM_USER + 0x7FF) out.push_back(p);
        return out;
    }

    std::atomic<bool> playing{false}, stopped{false}, resizeRequested{false};
    std::vector<PlayCall> plays;
    std::function<void()> onQuit;
    // A hung engine: the quit message is taken but the thread goes on.
    std::atomic<bool> ignoreQuit{false};

private:
    class Thread : public talvo::CMsgThread {
    public:
        using CMsgThread::messages;
        talvo::MessageMap& map() { return messages(); }
    };
    Thread m_thread;
    std::mutex m_lock;
    std::vector<Posted> m_posted;
};
