// The icon helper must give real glyphs: a ligature name drawn as its letters would still put
// ink on the pixmap, so the checks look at the shape, not only at "something was drawn".

#include "theme/icons.h"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QImage>
#include <QPixmap>

namespace {

using namespace wayfern::theme;

// Counts pixels with any alpha above zero, so antialiased edges count as ink; a fully transparent
// image gives 0.
int inkedPixels(const QImage& image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            count += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
        }
    }
    return count;
}

TEST(MaterialIcons, FontIsFound)
{
    // The failure message names the package that supplies the font.
    EXPECT_FALSE(materialIconFamily().isEmpty()) << "install fonts-material-design-icons-iconfont";
}

TEST(MaterialIcons, LigatureShapesToOneSquareGlyph)
{
    // Skipping here leaves FontIsFound as the single failure when the font is absent, instead of
    // failing every test.
    if (materialIconFamily().isEmpty()) {
        GTEST_SKIP() << "icon font missing";
    }
    const QFontMetrics metrics(materialIconFont(24));
    // A name shaped into one glyph advances no more than the 24 the font is asked for; drawn as
    // plain letters it would run far wider.
    for (const char* name : {"computer", "smartphone", "tablet", "devices_other", "content_copy", "attach_file",
                             "send", "upload_file", "description", "download"}) {
        // As text, "devices_other" would be several times wider than one em.
        EXPECT_LE(metrics.horizontalAdvance(QString::fromLatin1(name)), 24) << name;
    }
}

TEST(MaterialIcons, DistinctIconsDrawDistinctInkInTheirColour)
{
    if (materialIconFamily().isEmpty()) {
        GTEST_SKIP() << "icon font missing";
    }
    // A definite colour, so the solid pixels can be compared exactly with it.
    const QColor colour(0x5D, 0x6F, 0xE6);
    const QImage computer = materialIconPixmap(QStringLiteral("computer"), colour, 48).toImage();
    const QImage phone = materialIconPixmap(QStringLiteral("smartphone"), colour, 48).toImage();
    // ASSERT because the loops below index a 48 by 48 image.
    ASSERT_EQ(computer.size(), QSize(48, 48));
    EXPECT_GT(inkedPixels(computer), 100);
    EXPECT_GT(inkedPixels(phone), 100);
    // Two different images show the names map to different glyphs, not to one shared fallback
    // shape.
    EXPECT_NE(computer, phone);
    // The fully covered pixels carry the requested colour.
    bool sawSolid = false;
    // Stops at the first fully opaque pixel; partly covered edge pixels are skipped, as their
    // colour is blended with transparency.
    for (int y = 0; y < 48 && !sawSolid; ++y) {
        for (int x = 0; x < 48 && !sawSolid; ++x) {
            const QColor c = computer.pixelColor(x, y);
            if (c.alpha() == 255) {
                sawSolid = true;
                EXPECT_EQ(c.rgb(), colour.rgb());
            }
        }
    }
    EXPECT_TRUE(sawSolid);
}

TEST(MaterialIcons, IconPaintsAtAnyRequestedSizeAndFadesWhenDisabled)
{
    if (materialIconFamily().isEmpty()) {
        GTEST_SKIP() << "icon font missing";
    }
    const QIcon icon = materialIcon(QStringLiteral("send"), Qt::black, 24);
    // The icon declares only the size it was made at.
    EXPECT_EQ(icon.availableSizes(), QList<QSize>{QSize(24, 24)});
    // Asking for 64 by 64 still returns that size with more than 300 inked pixels, so a larger
    // request is painted large, not left at 24.
    const QImage large = icon.pixmap(QSize(64, 64)).toImage();
    EXPECT_EQ(large.size(), QSize(64, 64));
    EXPECT_GT(inkedPixels(large), 300);
    const QImage normal = icon.pixmap(QSize(24, 24), QIcon::Normal).toImage();
    const QImage disabled = icon.pixmap(QSize(24, 24), QIcon::Disabled).toImage();
    // The strongest alpha in each mode: normal must reach fully opaque, while disabled must stay
    // below half.
    int maxNormal = 0;
    int maxDisabled = 0;
    for (int y = 0; y < 24; ++y) {
        for (int x = 0; x < 24; ++x) {
            maxNormal = std::max(maxNormal, qAlpha(normal.pixel(x, y)));
            maxDisabled = std::max(maxDisabled, qAlpha(disabled.pixel(x, y)));
        }
    }
    EXPECT_EQ(maxNormal, 255);
    EXPECT_LT(maxDisabled, 128);
}

}  // namespace
