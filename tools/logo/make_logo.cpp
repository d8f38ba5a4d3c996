// Draws the Wayfern logo: a fern frond unrolling like a wave, white on a rounded square in the
// brand's blue. Run it to regenerate assets/logo.png:
//
//   make_logo OUTPUT.png [SIZE]
//
// Everything is drawn on a 512-unit canvas and scaled, so any size comes out the same.
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QtMath>

#include <cstdio>

namespace {

constexpr double kCanvas = 512.0;

QPointF bezier(const QPointF& p0, const QPointF& p1, const QPointF& p2, const QPointF& p3, double t)
{
    const double u = 1.0 - t;
    return u * u * u * p0 + 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t * p3;
}

QPointF bezierTangent(const QPointF& p0, const QPointF& p1, const QPointF& p2, const QPointF& p3, double t)
{
    const double u = 1.0 - t;
    return 3 * u * u * (p1 - p0) + 6 * u * t * (p2 - p1) + 3 * t * t * (p3 - p2);
}

QPointF unit(const QPointF& v)
{
    const double length = std::hypot(v.x(), v.y());
    return length > 0 ? v / length : QPointF(1, 0);
}

QPointF rotated(const QPointF& v, double degrees)
{
    const double a = qDegreesToRadians(degrees);
    return {v.x() * std::cos(a) - v.y() * std::sin(a), v.x() * std::sin(a) + v.y() * std::cos(a)};
}

// One leaflet: a slim leaf from `base` along `direction`, curving slightly towards the frond's tip.
QPainterPath leaflet(const QPointF& base, const QPointF& direction, double length, double bend)
{
    const QPointF axis = unit(direction);
    const QPointF normal(-axis.y(), axis.x());
    const QPointF tip = base + axis * length + normal * bend;
    const double width = length * 0.24;
    QPainterPath path(base);
    path.cubicTo(base + axis * (length * 0.25) + normal * width, tip - axis * (length * 0.3) + normal * (width * 0.7),
                 tip);
    path.cubicTo(tip - axis * (length * 0.3) - normal * (width * 0.5), base + axis * (length * 0.3) - normal * width,
                 base);
    return path;
}

void drawLogo(QPainter& p)
{
    // The tile: a rounded square in the brand blue, lighter towards the top left.
    const QRectF tile(16, 16, kCanvas - 32, kCanvas - 32);
    QPainterPath tilePath;
    tilePath.addRoundedRect(tile, 112, 112);
    QLinearGradient blue(tile.topLeft(), tile.bottomRight());
    blue.setColorAt(0.0, QColor(0x8A, 0x98, 0xFF));
    blue.setColorAt(0.55, QColor(0x5D, 0x6F, 0xE6));
    blue.setColorAt(1.0, QColor(0x3B, 0x45, 0xB8));
    p.fillPath(tilePath, blue);

    p.save();
    p.setClipPath(tilePath);
    // A soft glow behind the frond.
    QRadialGradient glow(QPointF(300, 210), 260);
    glow.setColorAt(0.0, QColor(255, 255, 255, 70));
    glow.setColorAt(1.0, QColor(255, 255, 255, 0));
    p.fillRect(tile, glow);
    // Two waves across the foot of the tile: the network the frond grows from.
    for (int i = 0; i < 2; ++i) {
        const double y = 392 + i * 38;
        QPainterPath wave(QPointF(0, y));
        wave.cubicTo(QPointF(120, y - 46), QPointF(200, y + 40), QPointF(300, y - 4));
        wave.cubicTo(QPointF(380, y - 38), QPointF(450, y - 20), QPointF(kCanvas, y - 30));
        wave.lineTo(kCanvas, kCanvas);
        wave.lineTo(0, kCanvas);
        wave.closeSubpath();
        p.fillPath(wave, QColor(255, 255, 255, i == 0 ? 38 : 46));
    }
    p.restore();

    // The stem rises from the lower left and unrolls into a crozier at the upper right.
    const QPointF s0(174, 420), s1(194, 300), s2(274, 170), s3(376, 150);
    const QColor white(255, 255, 255);

    // Leaflets in pairs along the stem, shrinking towards the tip and leaning towards it.
    constexpr int kPairs = 9;
    for (int i = 0; i < kPairs; ++i) {
        const double t = 0.1 + 0.74 * i / (kPairs - 1);
        const QPointF base = bezier(s0, s1, s2, s3, t);
        const QPointF tangent = unit(bezierTangent(s0, s1, s2, s3, t));
        const double length = 118 * (1.0 - 0.78 * t);
        const int alpha = 255 - int(50 * t);
        QColor leaf = white;
        leaf.setAlpha(alpha);
        p.fillPath(leaflet(base, rotated(tangent, -58), length, -length * 0.12), leaf);
        p.fillPath(leaflet(base + tangent * 6, rotated(tangent, 62), length * 0.92, length * 0.12), leaf);
    }

    // The stem itself, tapering from foot to tip.
    constexpr int kSteps = 60;
    for (int i = 0; i < kSteps; ++i) {
        const double a = double(i) / kSteps;
        const double b = double(i + 1) / kSteps;
        QPen pen(white, 15 - 8 * a, Qt::SolidLine, Qt::RoundCap);
        p.setPen(pen);
        p.drawLine(bezier(s0, s1, s2, s3, a), bezier(s0, s1, s2, s3, b));
    }

    // The crozier: a spiral that continues the stem's direction and winds inwards.
    const QPointF end = s3;
    const QPointF heading = unit(s3 - s2);
    // The frond curls forwards and down, to the right of its direction of growth.
    const QPointF right(-heading.y(), heading.x());
    const double r0 = 40;
    const QPointF centre = end + right * r0;
    const double start = std::atan2(end.y() - centre.y(), end.x() - centre.x());
    QPainterPath spiral(end);
    constexpr int kSpiralSteps = 90;
    for (int i = 1; i <= kSpiralSteps; ++i) {
        const double f = double(i) / kSpiralSteps;
        const double angle = start + f * 1.6 * 2 * M_PI;
        const double r = r0 * std::pow(0.16, f);
        spiral.lineTo(centre + QPointF(std::cos(angle), std::sin(angle)) * r);
    }
    p.setPen(QPen(white, 7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(spiral);
}

}  // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: make_logo OUTPUT.png [SIZE]\n");
        return 2;
    }
    const int size = argc > 2 ? std::atoi(argv[2]) : 512;
    if (size < 16 || size > 4096) {
        std::fprintf(stderr, "make_logo: SIZE must be between 16 and 4096\n");
        return 2;
    }
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(size / kCanvas, size / kCanvas);
    drawLogo(painter);
    painter.end();
    if (!image.save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "make_logo: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
