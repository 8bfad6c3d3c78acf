// A text laid out once draws the very pixels QPainter::drawText draws, and a button that keeps its
// caption's layout shows a changed caption, font or size at once.

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPixmap>

#include "controls/st_button.h"
#include "controls/text_block.h"

namespace {

// Filled completely, since a new QImage holds undefined pixels and the comparisons cover the whole
// image.
QImage canvas(QSize size) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(0xE8, 0xE4, 0xD0));
    return image;
}

// Renders each case twice, once through drawText and once through the block, and compares whole
// images. Six font sizes, three flag sets, six texts and three image sizes make 324 cases.
TEST(TextBlock, DrawsWhatDrawTextDraws) {
    const char* texts[] = {
        "09:05  03.07.09\n1.2 GB    ",       // the unit clock: two lines, trailing blanks
        "09 05  03.07.09\n500.0 KB    [45%]",
        "none",
        "  North",                            // a channel caption, padded
        "A caption far too long for the face of this button",  // clipped as drawText clips
        "",
    };
    const int flagSets[] = {Qt::AlignVCenter | Qt::AlignLeft, Qt::AlignVCenter | Qt::AlignHCenter,
                            Qt::AlignTop | Qt::AlignLeft};
    const QSize sizes[] = {{120, 30}, {97, 33}, {60, 20}};
    // 0 keeps the application font as it is; setPixelSize accepts only sizes above zero.
    for (int pixels : {0, 10, 11, 13, 14, 15}) {
        QFont font = QApplication::font();
        if (pixels) font.setPixelSize(pixels);
        for (int flags : flagSets)
            for (const char* text : texts)
                for (QSize size : sizes) {
                    // Inset by 3 on the left and right, so a 120 wide image leaves 114 for the
                    // text.
                    const QRect area(3, 0, size.width() - 6, size.height());
                    QImage expected = canvas(size), drawn = canvas(size);
                    {
                        // The inner scope ends the painter before the image is compared.
                        QPainter p(&expected);
                        p.setFont(font);
                        p.setPen(QColor(0x20, 0x30, 0x90));
                        p.drawText(area, flags, QString::fromUtf8(text));
                    }
                    // A new block for each case, so no layout carries over from the one before.
                    talvo::CTextBlock block;
                    ASSERT_TRUE(talvo::CTextBlock::Handles(flags, QString::fromUtf8(text)));
                    // The layout is made for the image it will be drawn on, before a painter is
                    // opened there.
                    block.Set(QString::fromUtf8(text), font, area, flags, &drawn);
                    {
                        QPainter p(&drawn);
                        // Only the pen is set: the font must come from the layout, while the
                        // colour comes from the painter.
                        p.setPen(QColor(0x20, 0x30, 0x90));
                        block.Draw(&p);
                    }
                    EXPECT_TRUE(drawn == expected)
                        << "font " << pixels << " px, flags " << flags << ", " << size.width()
                        << "x" << size.height() << ": " << text;
                }
    }
    // What drawText expands itself is left to it.
    EXPECT_FALSE(talvo::CTextBlock::Handles(Qt::AlignLeft, "a\tb"));
    // With this flag drawText turns the ampersand into an underline instead of printing it.
    EXPECT_FALSE(talvo::CTextBlock::Handles(Qt::AlignLeft | Qt::TextShowMnemonic, "&File"));
    EXPECT_FALSE(talvo::CTextBlock::Handles(Qt::AlignRight, "x"));
}

TEST(TextBlock, AButtonShowsEachCaptionItIsGiven) {
    talvo::CButtonST button;
    button.resize(130, 32);
    button.SetFontPixelHeight(11);
    // grab() renders the widget at once, so no event loop is needed between a change and its
    // picture.
    auto shot = [&] { return button.grab().toImage(); };
    button.setText("09:05  03.07.09\n1.2 GB    ");
    const QImage colonOn = shot();
    button.setText("09 05  03.07.09\n1.2 GB    ");
    const QImage colonOff = shot();
    EXPECT_NE(colonOn, colonOff);
    button.setText("09:05  03.07.09\n1.2 GB    ");
    // Going back to an earlier caption must restore the very same pixels.
    EXPECT_EQ(shot(), colonOn);
    button.setText("09:06  03.07.09\n1.2 GB    ");  // a third text: a new layout
    EXPECT_NE(shot(), colonOn);
    button.setText("09:05  03.07.09\n1.2 GB    ");
    EXPECT_EQ(shot(), colonOn);
    button.SetFontPixelHeight(14);
    // The caption is unchanged here, so only the new font can make the pictures differ.
    EXPECT_NE(shot(), colonOn);
    button.SetFontPixelHeight(11);
    button.resize(150, 32);
    // Images of different sizes are unequal anyway; cropping to the old 130 x 32 makes the
    // comparison depend on what is drawn.
    EXPECT_NE(shot().copy(0, 0, 130, 32), colonOn);
    button.setText(QString());
    const QImage empty = shot();
    button.setText("   ");
    // A caption of blanks alone must look like none; both pictures are taken at the same size and
    // font.
    EXPECT_EQ(shot(), empty);
}

}  // namespace
