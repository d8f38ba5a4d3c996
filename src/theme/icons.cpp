/*
 * Finds and draws Material Icons glyphs through Qt. materialIconFamily resolves the font family
 * once, either from the installed fonts or by loading one of fontFileCandidates. drawGlyph uses
 * that family with materialIconFont to paint a ligature centred in a rectangle. GlyphIconEngine
 * wraps drawGlyph so a QIcon redraws at whatever size it is asked for, and materialIconPixmap
 * renders a single fixed-size image. When no family is found, drawGlyph returns without painting.
 */
#include "theme/icons.h"

#include <QFile>
#include <QFontDatabase>
#include <QIconEngine>
#include <QPainter>
#include <QStringList>

// Defines the category that icons.h declares; its messages appear under wayfern.icons.
Q_LOGGING_CATEGORY(lcIcons, "wayfern.icons")

namespace wayfern::theme {

namespace {

const QString kFamily = QStringLiteral("Material Icons");

// Where the font lies when the system font configuration does not list it (fonts-material-design-
// icons-iconfont on Debian installs it here); WAYFERN_ICON_FONT may name another file.
QStringList fontFileCandidates()
{
    QStringList files;
    // The environment file is added first, so it is tried before the fixed paths.
    const QString fromEnv = qEnvironmentVariable("WAYFERN_ICON_FONT");
    if (!fromEnv.isEmpty()) {
        files << fromEnv;
    }
    files << QStringLiteral("/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf")
          << QStringLiteral("/usr/share/fonts/woff/material-design-icons-iconfont/MaterialIcons-Regular.woff2");
    return files;
}

QString loadFamily()
{
    // A font already known to the font database wins, and no file is loaded.
    if (QFontDatabase::families().contains(kFamily)) {
        return kFamily;
    }
    for (const QString& file : fontFileCandidates()) {
        if (!QFile::exists(file)) {
            continue;
        }
        // addApplicationFont returns −1 on failure; the loop logs the file and tries the next
        // candidate.
        const int id = QFontDatabase::addApplicationFont(file);
        if (id < 0) {
            qCWarning(lcIcons).noquote() << "icon font" << file << "could not be loaded";
            continue;
        }
        // The name comes from the loaded font rather than kFamily, so a file whose family name
        // differs still works. A file that reports no families falls through to the next
        // candidate.
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        if (!families.isEmpty()) {
            return families.first();
        }
    }
    qCWarning(lcIcons).noquote() << "the" << kFamily << "font is not installed; icons are left blank"
                                 << "(install fonts-material-design-icons-iconfont)";
    return {};
}

void drawGlyph(QPainter& painter, const QRect& rect, const QString& ligature, QColor color, QIcon::Mode mode)
{
    const QString family = materialIconFamily();
    // Nothing is drawn without a family or with an empty rect.
    if (family.isEmpty() || rect.isEmpty()) {
        return;
    }
    if (mode == QIcon::Disabled) {
        // Multiplies rather than sets the alpha, so an already translucent colour gets fainter
        // still: alpha 0.5 becomes 0.19.
        color.setAlphaF(color.alphaF() * 0.38);
    }
    // The font is sized to the shorter side so the glyph fits: a 32×24 rect gets a 24 px font,
    // centred.
    const int side = qMin(rect.width(), rect.height());
    // save and restore leave the caller's font, pen and render hints as they were.
    painter.save();
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(materialIconFont(side));
    painter.setPen(color);
    painter.drawText(rect, Qt::AlignCenter, ligature);
    painter.restore();
}

class GlyphIconEngine final : public QIconEngine {
public:
    // The colour is fixed when the engine is created, so a different colour needs a new icon.
    GlyphIconEngine(QString ligature, QColor color, int px) : _ligature(std::move(ligature)), _color(color), _px(px) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override
    {
        drawGlyph(*painter, rect, _ligature, _color, mode);
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        // Each request paints a fresh transparent pixmap of exactly the asked size, straight from
        // the font, with no cache.
        QPixmap pixmap(size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        return pixmap;
    }

    // Reporting the requested size back tells QIcon that any size can be drawn without scaling.
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }
    // The intended size, so that QIcon::availableSizes() and widgets that ask for it get it.
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override { return {QSize(_px, _px)}; }
    // QIcon calls clone when it detaches a shared copy; the copy keeps the same ligature, colour
    // and size.
    QIconEngine* clone() const override { return new GlyphIconEngine(_ligature, _color, _px); }
    QString key() const override { return QStringLiteral("wayfern.material"); }
    QString iconName() override { return _ligature; }

private:
    QString _ligature;
    QColor _color;
    int _px;
};

}  // namespace

QString materialIconFamily()
{
    // loadFamily, with its warning, runs only on the first call. Later calls return the stored
    // result, empty or not, without trying the files again.
    static const QString family = loadFamily();
    return family;
}

QFont materialIconFont(int px)
{
    const QString family = materialIconFamily();
    QFont font = family.isEmpty() ? QFont() : QFont(family);
    // setPixelSize needs a positive value, so a px of 0 or less becomes 1.
    font.setPixelSize(qMax(1, px));
    font.setWeight(QFont::Normal);
    font.setStyle(QFont::StyleNormal);
    // Ligatures must not be broken up by letter spacing or by another family's glyphs.
    font.setLetterSpacing(QFont::PercentageSpacing, 100);
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

QIcon materialIcon(const QString& ligature, const QColor& color, int px)
{
    // QIcon takes ownership of the engine and deletes it.
    return QIcon(new GlyphIconEngine(ligature, color, px));
}

QPixmap materialIconPixmap(const QString& ligature, const QColor& color, int px, qreal devicePixelRatio)
{
    // A ratio of 0 or less is treated as 1.
    const qreal ratio = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
    // The buffer is px·ratio device pixels (24 at 1.5 gives 36×36). Because the ratio is set on
    // the pixmap, drawing still uses the logical 0..px rectangle.
    QPixmap pixmap(QSize(px, px) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    drawGlyph(painter, QRect(0, 0, px, px), ligature, color, QIcon::Normal);
    return pixmap;
}

}  // namespace wayfern::theme
