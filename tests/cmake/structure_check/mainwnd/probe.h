#pragma once
// Five data members: seam, m_a, m_b, m_inner, m_other.
#include "mainwnd/main_frame.h"

class CProbe : public QObject {
    Q_OBJECT
public:
    explicit CProbe(int a = {}, int b = 0) : m_a{a}, m_b(b) {}
    std::function<int(int x, int y)> seam;  // a test seam
    void run(std::string_view key = "Trace");
    int value() const { int local = m_a; return local; }
    class CWorker;

private:
    static constexpr uint32_t kLimit = 3;
    int m_a = 0, m_b{1};
    struct Inner {
        int x, y;
    } m_inner;
    class CWorker* m_other = nullptr;
};

constexpr uint32_t UM_PROBE = WM_USER + 0x10;
constexpr uint32_t WM_PROBE_AGAIN = 0x410;  // the same number by another name
constexpr uint32_t UM_PROBE_ALONE = WM_APP + 1;
