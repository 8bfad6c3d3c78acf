#pragma once

// The endless little animation at the top of the progress window: a sheet flying from one folder
// to the other (to the right for downloads and other work, to the left for uploads, 248).

#include <QTimer>
#include <QWidget>

class CAnimateCtrl : public QWidget {
public:
    static constexpr int kUploadAnimation = 248;
    // Values coming from the unit: the sheet flies back towards this computer.
    static constexpr int kReceiveAnimation = 167;
    static constexpr int kFrames = 16;

    explicit CAnimateCtrl(int animationId, QWidget* parent = nullptr);
    // Switches to another animation, from its first frame, keeping the play state.
    void Open(int animationId) {
        m_id = animationId;
        m_leftward = animationId == kUploadAnimation || animationId == kReceiveAnimation;
        m_frame = 0;
        update();
    }
    int AnimationId() const { return m_id; }
    int Frame() const { return m_frame; }
    void Step() {
        m_frame = (m_frame + 1) % kFrames;
        update();
    }
    // Stopping shows the first frame again (an idle link); the picture scales to the size.
    void Play() { m_timer.start(); }
    void Stop() {
        m_timer.stop();
        m_frame = 0;
        update();
    }
    bool IsPlaying() const { return m_timer.isActive(); }
    QSize sizeHint() const override { return {280, 48}; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    int m_id;
    bool m_leftward;
    int m_frame = 0;
    QTimer m_timer;
};
