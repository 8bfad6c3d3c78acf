#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <memory>

#include "controls/ntf_button.h"
#include "platform/messages.h"

namespace {

constexpr uint32_t kNotify = WM_USER + 0xAA;

struct Receiver {
    std::unique_ptr<talvo::MessageReceiver> box = std::make_unique<talvo::MessageReceiver>();
    int posts = 0;
    Receiver() {
        box->map().on(kNotify, [this](talvo::Message& m) {
            EXPECT_EQ(m.wParam, 0u);
            EXPECT_EQ(m.lParam, 0);
            ++posts;
        });
    }
};

void settle() {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

TEST(NtfButton, ReleasePostsTheMessageAndTheParentHearsNoClick) {
    Receiver r;
    QWidget parent;
    CNtfButton button(QStringLiteral("Save"), &parent);
    button.resize(80, 24);
    parent.show();
    QSignalSpy clicked(&button, &QAbstractButton::clicked);

    // Unset: a plain button that tells no one.
    QTest::mouseClick(&button, Qt::LeftButton);
    settle();
    EXPECT_EQ(r.posts, 0);

    button.SetNotifyWindow(r.box->target());
    button.SetNotifyMessage(kNotify);
    QTest::mouseClick(&button, Qt::LeftButton);
    settle();
    EXPECT_EQ(r.posts, 1);
    // The press began on the button and the pointer left it before the release: still posted.
    QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(500, 500));
    settle();
    EXPECT_EQ(r.posts, 2);
    EXPECT_FALSE(button.isDown());
    // The keyboard works it too.
    button.setFocus();
    QTest::keyClick(&button, Qt::Key_Space);
    settle();
    EXPECT_EQ(r.posts, 3);
    EXPECT_EQ(clicked.count(), 0);

    // A window that has gone is told nothing.
    r.box.reset();
    QTest::mouseClick(&button, Qt::LeftButton);
    settle();
    EXPECT_EQ(r.posts, 3);
}

// The check-box form turns over and posts; its owner hears the message, never a click.
TEST(NtfButton, CheckBoxTurnsOverAndPosts) {
    Receiver r;
    QWidget parent;
    CNtfCheckBox box(QStringLiteral("Long Names"), &parent);
    box.resize(120, 20);
    parent.show();
    QSignalSpy clicked(&box, &QAbstractButton::clicked);
    box.SetNotifyWindow(r.box->target());
    box.SetNotifyMessage(kNotify);
    QTest::mouseClick(&box, Qt::LeftButton, {}, QPoint(6, 10));
    settle();
    EXPECT_TRUE(box.isChecked());
    EXPECT_EQ(r.posts, 1);
    box.setFocus();
    QTest::keyClick(&box, Qt::Key_Space);
    settle();
    EXPECT_FALSE(box.isChecked());
    EXPECT_EQ(r.posts, 2);
    EXPECT_EQ(clicked.count(), 0);
}

}  // namespace
