// SPDX-License-Identifier: GPL-3.0-or-later
// makeimages: draws Quillscope's image resources with QPainter and writes them to disk,
// so every icon in resources/ can be regenerated from this file alone.
//
// Usage: makeimages ICON_DIR [ICO_DIR]
//   ICON_DIR receives the PNG/JPEG/GIF images; ICO_DIR (default: ICON_DIR/..) receives qmar.ico.

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPolygonF>
#include <QStringList>
#include <QTransform>
#include <QtMath>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Blue shades used by the tile mosaics, keyed by the letters in the mosaic maps.
QColor tileColor(char key)
{
    switch (key) {
    case 'a':
        return QColor(0xBB, 0xDE, 0xFB);
    case 'b':
        return QColor(0x90, 0xCA, 0xF9);
    case 'c':
        return QColor(0x42, 0xA5, 0xF5);
    case 'd':
        return QColor(0x1E, 0x88, 0xE5);
    case 'e':
        return QColor(0x15, 0x65, 0xC0);
    default:
        return QColor(0x0D, 0x47, 0xA1);
    }
}

const QColor kInkBlue(0x0D, 0x47, 0xA1);
const QColor kPlayGreen(0x2E, 0xA0, 0x4F);
const QColor kPauseOrange(0xEF, 0x6C, 0x32);
const QColor kStopRed(0xD9, 0x36, 0x2B);
const QColor kStarGold(0xF9, 0xB2, 0x16);
const QColor kSlate(0x37, 0x47, 0x4F);

// Tall mosaic: a letter Q in deeper blues set into a grid of pale tiles; '.' is a gap.
const std::vector<const char*> kTallMosaic = {
    ".cdd.", //
    "cabad", //
    "cbabd", //
    "dabad", //
    "dbebe", //
    "eabe.", //
    ".ffaf", //
};

// Square emblem: a compact 4x4 version of the same tiled Q, legible down to 16 px.
const std::vector<const char*> kSquareMosaic = {
    ".cd.", //
    "cabd", //
    "dbee", //
    ".eef", //
};

QImage transparentImage(int w, int h)
{
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    return img;
}

QImage whiteImage(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::white);
    return img;
}

// Draws the mosaic centred in `area` with square tiles; small tiles are snapped to whole
// pixels (square corners, 1 px gaps) so tiny icon sizes stay crisp.
void drawMosaic(QPainter& p, const QRectF& area, const std::vector<const char*>& map)
{
    const int rows = int(map.size());
    const int cols = int(std::strlen(map.front()));
    const qreal pitch = std::min(area.width() / cols, area.height() / rows);
    const bool snap = pitch < 16.0;
    const qreal gap = snap ? std::max<qreal>(1.0, qRound(pitch * 0.12)) : pitch * 0.12;
    const qreal left = area.x() + (area.width() - (pitch * cols - gap)) / 2.0;
    const qreal top = area.y() + (area.height() - (pitch * rows - gap)) / 2.0;
    const qreal radius = snap ? 0.0 : (pitch - gap) * 0.16;

    p.save();
    p.setPen(Qt::NoPen);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            const char key = map[r][c];
            if (key == '.')
                continue;
            qreal x0 = left + c * pitch;
            qreal y0 = top + r * pitch;
            qreal x1 = x0 + pitch - gap;
            qreal y1 = y0 + pitch - gap;
            if (snap) {
                x0 = qRound(x0);
                y0 = qRound(y0);
                x1 = qRound(x1);
                y1 = qRound(y1);
            }
            p.setBrush(tileColor(key));
            const QRectF tile(QPointF(x0, y0), QPointF(x1, y1));
            if (radius > 0)
                p.drawRoundedRect(tile, radius, radius);
            else
                p.drawRect(tile);
        }
    }
    p.restore();
}

// Right-pointing triangle whose centroid sits at `centre`; `r` is the centre-to-vertex distance.
QPolygonF playTriangle(const QPointF& centre, qreal r)
{
    const qreal s = std::sqrt(3.0) / 2.0;
    return QPolygonF({centre + QPointF(r, 0), centre + QPointF(-r / 2, -r * s), centre + QPointF(-r / 2, r * s)});
}

// Filled polygon with softly rounded corners (a round-joined outline in the same colour).
void drawSoftPolygon(QPainter& p, const QPolygonF& poly, const QColor& color, qreal cornerPen)
{
    p.save();
    QPen pen(color, cornerPen, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(color);
    p.drawPolygon(poly);
    p.restore();
}

// Circle filling the image (small margin), centred; returns its radius.
qreal drawDisc(QPainter& p, const QSizeF& size, const QColor& color)
{
    const qreal radius = std::min(size.width(), size.height()) / 2.0 * 0.96;
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(QPointF(size.width() / 2.0, size.height() / 2.0), radius, radius);
    p.restore();
    return radius;
}

void drawPauseBars(QPainter& p, const QPointF& centre, qreal unit, const QColor& color)
{
    const qreal barW = unit * 0.24;
    const qreal barH = unit * 0.92;
    const qreal gap = unit * 0.22;
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    const qreal corner = barW * 0.22;
    p.drawRoundedRect(QRectF(centre.x() - gap / 2 - barW, centre.y() - barH / 2, barW, barH), corner, corner);
    p.drawRoundedRect(QRectF(centre.x() + gap / 2, centre.y() - barH / 2, barW, barH), corner, corner);
    p.restore();
}

// --- individual images --------------------------------------------------------------------

QImage makeTallTiles()
{
    QImage img = transparentImage(500, 719);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    drawMosaic(p, QRectF(10, 10, 480, 699), kTallMosaic);
    return img;
}

QImage makeEmblem(int size)
{
    QImage img = transparentImage(size, size);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal margin = size >= 32 ? size * 0.04 : 0.0;
    drawMosaic(p, QRectF(margin, margin, size - 2 * margin, size - 2 * margin), kSquareMosaic);
    return img;
}

QImage makeLogo(bool* textDrawn)
{
    const int w = 1181;
    const int h = 1696;
    QImage img = transparentImage(w, h);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal side = 880;
    drawMosaic(p, QRectF((w - side) / 2.0, 190, side, side), kSquareMosaic);

    // Word mark below the emblem, drawn as a path so it scales exactly into its box.
    *textDrawn = false;
    if (!QFontDatabase().families().isEmpty()) {
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setStyleHint(QFont::SansSerif);
        font.setBold(true);
        font.setPixelSize(200);
        QPainterPath text;
        text.addText(0, 0, font, QStringLiteral("Quillmar"));
        const QRectF box((w - side) / 2.0, 1200, side, 300);
        const QRectF bounds = text.boundingRect();
        if (!bounds.isEmpty()) {
            const qreal scale = std::min(box.width() / bounds.width(), box.height() / bounds.height());
            QTransform t;
            t.translate(box.center().x(), box.center().y());
            t.scale(scale, scale);
            t.translate(-bounds.center().x(), -bounds.center().y());
            p.setPen(Qt::NoPen);
            p.setBrush(kInkBlue);
            p.drawPath(t.map(text));
            *textDrawn = true;
        }
    }
    return img;
}

QImage makePlayDisc(int w, int h)
{
    QImage img = transparentImage(w, h);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal r = drawDisc(p, QSizeF(w, h), kPlayGreen);
    const QPointF c(w / 2.0, h / 2.0);
    // Nudged right a little: a centroid-centred triangle reads as sitting left of centre.
    drawSoftPolygon(p, playTriangle(c + QPointF(r * 0.04, 0), r * 0.5), Qt::white, r * 0.08);
    return img;
}

QImage makePauseDisc(int w, int h)
{
    QImage img = transparentImage(w, h);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal r = drawDisc(p, QSizeF(w, h), kPauseOrange);
    drawPauseBars(p, QPointF(w / 2.0, h / 2.0), r, Qt::white);
    return img;
}

QImage makeRefresh(int w, int h)
{
    QImage img = whiteImage(w, h);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = std::min(w, h);
    const QPointF c(w / 2.0, h / 2.0);
    const qreal radius = s * 0.3;
    const qreal stroke = s * 0.1;
    const QColor color = tileColor('d');

    // Clockwise arc from about two o'clock round to just left of twelve.
    const qreal startDeg = 35.0;
    const qreal sweepDeg = -290.0;
    const QRectF ring(c.x() - radius, c.y() - radius, 2 * radius, 2 * radius);
    QPainterPath arc;
    arc.arcMoveTo(ring, startDeg);
    arc.arcTo(ring, startDeg, sweepDeg);
    p.setPen(QPen(color, stroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(arc);

    // Arrow head whose base sits across the arc's end and whose tip runs on along the
    // clockwise tangent; the base is wider than the stroke so it covers the round cap.
    const qreal end = qDegreesToRadians(startDeg + sweepDeg);
    const QPointF endPoint(c.x() + radius * std::cos(end), c.y() - radius * std::sin(end));
    const QPointF along(std::sin(end), std::cos(end));
    const QPointF outward(std::cos(end), -std::sin(end));
    const qreal headLen = stroke * 2.0;
    const qreal headHalf = stroke * 1.15;
    const QPointF base = endPoint - along * (stroke * 0.1);
    const QPolygonF head({base + along * headLen, base + outward * headHalf, base - outward * headHalf});
    drawSoftPolygon(p, head, color, stroke * 0.2);
    return img;
}

QImage makeStar(int size)
{
    QImage img = whiteImage(size, size);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c(size / 2.0, size * 0.53);
    const qreal outer = size * 0.46;
    const qreal inner = outer * 0.40;
    QPolygonF star;
    for (int i = 0; i < 10; ++i) {
        const qreal a = qDegreesToRadians(-90.0 + i * 36.0);
        const qreal r = (i % 2 == 0) ? outer : inner;
        star << c + QPointF(r * std::cos(a), r * std::sin(a));
    }
    drawSoftPolygon(p, star, kStarGold, size * 0.03);
    return img;
}

QImage makeClock(int size)
{
    QImage img = transparentImage(size, size);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c(size / 2.0, size / 2.0);
    const qreal rim = size * 0.07;
    const qreal radius = size / 2.0 - rim / 2.0 - size * 0.02;
    p.setPen(QPen(kSlate, rim));
    p.setBrush(Qt::white);
    p.drawEllipse(c, radius, radius);

    // Hour ticks, longer at 12, 3, 6 and 9.
    for (int i = 0; i < 12; ++i) {
        const qreal a = qDegreesToRadians(i * 30.0);
        const qreal outer = radius - rim * 0.9;
        const qreal inner = outer - size * (i % 3 == 0 ? 0.09 : 0.05);
        p.setPen(QPen(kSlate, size * (i % 3 == 0 ? 0.035 : 0.02), Qt::SolidLine, Qt::RoundCap));
        p.drawLine(c + QPointF(inner * std::sin(a), -inner * std::cos(a)),
                   c + QPointF(outer * std::sin(a), -outer * std::cos(a)));
    }

    // Hands at ten past ten; the minute hand in the accent blue.
    auto hand = [&](qreal degrees, qreal length, qreal width, const QColor& color) {
        const qreal a = qDegreesToRadians(degrees);
        p.setPen(QPen(color, width, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(c, c + QPointF(length * std::sin(a), -length * std::cos(a)));
    };
    hand(305.0, radius * 0.5, size * 0.06, kSlate);
    hand(60.0, radius * 0.72, size * 0.045, tileColor('d'));
    p.setPen(Qt::NoPen);
    p.setBrush(kSlate);
    p.drawEllipse(c, size * 0.05, size * 0.05);
    return img;
}

QImage makeCheck(int size)
{
    QImage img = transparentImage(size, size);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    drawDisc(p, QSizeF(size, size), kPlayGreen);
    QPainterPath tick;
    tick.moveTo(size * 0.28, size * 0.53);
    tick.lineTo(size * 0.44, size * 0.68);
    tick.lineTo(size * 0.73, size * 0.36);
    p.setPen(QPen(Qt::white, size * 0.1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(tick);
    return img;
}

QImage makePlainPlay(int size)
{
    QImage img = whiteImage(size, size);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    drawSoftPolygon(p, playTriangle(QPointF(size * 0.53, size / 2.0), size * 0.4), kPlayGreen, size * 0.06);
    return img;
}

QImage makePlainPause(int size)
{
    QImage img = whiteImage(size, size);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    drawPauseBars(p, QPointF(size / 2.0, size / 2.0), size * 0.8, kPauseOrange);
    return img;
}

QImage makePlainStop(int size)
{
    QImage img = whiteImage(size, size);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(kStopRed);
    const qreal side = size * 0.68;
    const qreal corner = side * 0.1;
    p.drawRoundedRect(QRectF((size - side) / 2.0, (size - side) / 2.0, side, side), corner, corner);
    return img;
}

// Small framed landscape (sky, sun, hills) drawn without antialiasing in a handful of
// exact colours, so it maps losslessly onto a GIF palette.
QImage makePicture(int size, QVector<QRgb>* palette)
{
    const QColor frame(0x45, 0x5A, 0x64);
    const QColor sky(0xB3, 0xE5, 0xFC);
    const QColor sun(0xFF, 0xC1, 0x07);
    const QColor hill(0x66, 0xBB, 0x6A);
    const QColor farHill(0x2E, 0x7D, 0x32);
    *palette = {QColor(Qt::white).rgb(), frame.rgb(), sky.rgb(), sun.rgb(), hill.rgb(), farHill.rgb()};

    QImage img = whiteImage(size, size);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, false);
    const qreal u = size / 64.0;
    p.setPen(Qt::NoPen);
    p.setBrush(frame);
    p.drawRect(QRectF(4 * u, 8 * u, 56 * u, 48 * u));
    p.setBrush(sky);
    p.drawRect(QRectF(7 * u, 11 * u, 50 * u, 42 * u));
    p.setBrush(sun);
    p.drawEllipse(QPointF(44 * u, 22 * u), 6 * u, 6 * u);
    p.setBrush(farHill);
    p.drawPolygon(QPolygonF({QPointF(7 * u, 53 * u), QPointF(7 * u, 38 * u), QPointF(20 * u, 24 * u),
                             QPointF(36 * u, 42 * u), QPointF(36 * u, 53 * u)}));
    p.setBrush(hill);
    p.drawPolygon(QPolygonF({QPointF(18 * u, 53 * u), QPointF(38 * u, 32 * u), QPointF(57 * u, 47 * u),
                             QPointF(57 * u, 53 * u)}));
    return img;
}

// --- encoders -----------------------------------------------------------------------------

void appendLe16(QByteArray& out, int v)
{
    out.append(char(v & 0xFF));
    out.append(char((v >> 8) & 0xFF));
}

void appendLe32(QByteArray& out, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        out.append(char((v >> (8 * i)) & 0xFF));
}

// Packs variable-width codes least-significant bit first, as GIF's LZW stream requires.
class BitWriter {
public:
    void put(int code, int bits)
    {
        acc_ |= quint32(code) << count_;
        count_ += bits;
        while (count_ >= 8) {
            bytes_.append(char(acc_ & 0xFF));
            acc_ >>= 8;
            count_ -= 8;
        }
    }
    QByteArray finish()
    {
        if (count_ > 0)
            bytes_.append(char(acc_ & 0xFF));
        acc_ = 0;
        count_ = 0;
        return bytes_;
    }

private:
    QByteArray bytes_;
    quint32 acc_ = 0;
    int count_ = 0;
};

// GIF89a with one 256-entry global palette. The LZW data is "uncompressed": every pixel is
// written as a literal 9-bit code, and a clear code is repeated before the decoder's table
// could grow past 511 entries, so the code width never changes.
QByteArray encodeGif(const QImage& rgb, const QVector<QRgb>& palette)
{
    const int w = rgb.width();
    const int h = rgb.height();
    QHash<QRgb, int> lookup;
    for (int i = 0; i < palette.size(); ++i)
        lookup.insert(palette[i] & 0xFFFFFF, i);

    QByteArray out("GIF89a");
    appendLe16(out, w);
    appendLe16(out, h);
    out.append(char(0xF7)); // global palette present, 8 bits per primary, 2^(7+1) entries
    out.append(char(0));    // background colour index
    out.append(char(0));    // square pixels
    for (int i = 0; i < 256; ++i) {
        const QRgb c = i < palette.size() ? palette[i] : qRgb(0, 0, 0);
        out.append(char(qRed(c)));
        out.append(char(qGreen(c)));
        out.append(char(qBlue(c)));
    }

    out.append(','); // image descriptor: whole canvas, no local palette, not interlaced
    appendLe16(out, 0);
    appendLe16(out, 0);
    appendLe16(out, w);
    appendLe16(out, h);
    out.append(char(0));

    const int minCodeSize = 8;
    const int clearCode = 1 << minCodeSize;
    const int endCode = clearCode + 1;
    const int codeBits = minCodeSize + 1;
    // After a clear the decoder adds one table entry per code (except the first), starting at
    // 258; it would widen to 10 bits at 512, so restart well before that.
    const int codesPerClear = 250;

    BitWriter bits;
    int sinceClear = codesPerClear;
    for (int y = 0; y < h; ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            if (sinceClear == codesPerClear) {
                bits.put(clearCode, codeBits);
                sinceClear = 0;
            }
            bits.put(lookup.value(line[x] & 0xFFFFFF, 0), codeBits);
            ++sinceClear;
        }
    }
    bits.put(endCode, codeBits);
    const QByteArray data = bits.finish();

    out.append(char(minCodeSize));
    for (int pos = 0; pos < data.size(); pos += 255) {
        const int len = std::min(255, data.size() - pos);
        out.append(char(len));
        out.append(data.constData() + pos, len);
    }
    out.append(char(0)); // end of image data
    out.append(';');     // trailer
    return out;
}

// Windows .ico container whose entries are PNG streams (valid since Windows Vista).
QByteArray encodeIco(const std::vector<QImage>& images, const std::vector<QByteArray>& pngs)
{
    const int count = int(images.size());
    QByteArray out;
    appendLe16(out, 0);     // reserved
    appendLe16(out, 1);     // type: icon
    appendLe16(out, count); // number of images
    quint32 offset = quint32(6 + 16 * count);
    for (int i = 0; i < count; ++i) {
        const int w = images[i].width();
        const int h = images[i].height();
        out.append(char(w >= 256 ? 0 : w)); // 0 means 256
        out.append(char(h >= 256 ? 0 : h));
        out.append(char(0)); // no palette
        out.append(char(0)); // reserved
        appendLe16(out, 1);  // colour planes
        appendLe16(out, 32); // bits per pixel
        appendLe32(out, quint32(pngs[i].size()));
        appendLe32(out, offset);
        offset += quint32(pngs[i].size());
    }
    for (const QByteArray& png : pngs)
        out.append(png);
    return out;
}

// --- output -------------------------------------------------------------------------------

bool g_failed = false;

void report(const QString& path, bool ok)
{
    if (ok) {
        std::printf("wrote %s\n", qPrintable(QDir::cleanPath(path)));
    } else {
        std::fprintf(stderr, "makeimages: failed to write %s\n", qPrintable(path));
        g_failed = true;
    }
}

// PNG at the strongest zlib level (Qt maps quality 0 to compression 9).
QByteArray pngBytes(const QImage& img)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    writer.setQuality(0);
    if (!writer.write(img.convertToFormat(img.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32)))
        return QByteArray();
    return bytes;
}

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    const bool ok = !bytes.isEmpty() && file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
                    file.write(bytes) == bytes.size() && file.flush();
    report(path, ok);
}

void savePng(const QString& path, const QImage& img) { writeBytes(path, pngBytes(img)); }

void saveJpeg(const QString& path, const QImage& img)
{
    QImageWriter writer(path, "jpeg");
    writer.setQuality(92);
    report(path, writer.write(img.convertToFormat(QImage::Format_RGB32)));
}

} // namespace

int main(int argc, char** argv)
{
    // Render without a display server.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 2 || args.size() > 3) {
        std::fprintf(stderr, "usage: makeimages ICON_DIR [ICO_DIR]\n");
        return 2;
    }
    const QDir iconDir(args.at(1));
    const QDir icoDir(args.size() > 2 ? args.at(2) : QDir::cleanPath(args.at(1) + QStringLiteral("/..")));
    if (!QDir().mkpath(iconDir.path()) || !QDir().mkpath(icoDir.path())) {
        std::fprintf(stderr, "makeimages: cannot create output directories\n");
        return 1;
    }
    auto icon = [&](const char* name) { return iconDir.filePath(QString::fromUtf8(name)); };

    savePng(icon("2.png"), makeTallTiles());
    savePng(icon("start-1.png"), makePlayDisc(470, 471));
    savePng(icon("stop-2.png"), makePauseDisc(229, 233));
    saveJpeg(icon("refresh.jpeg"), makeRefresh(627, 629));

    bool textDrawn = false;
    savePng(icon("New Quillmar Logo_color_RGB.png"), makeLogo(&textDrawn));
    if (!textDrawn)
        std::fprintf(stderr, "makeimages: no font available, logo drawn without its word mark\n");

    saveJpeg(icon("xing.jpg"), makeStar(128));
    savePng(icon("zhong.png"), makeClock(128));
    savePng(icon("ok.png"), makeCheck(128));
    saveJpeg(icon("start.jpeg"), makePlainPlay(128));
    saveJpeg(icon("pause.jpeg"), makePlainPause(128));
    saveJpeg(icon("stop.jpg"), makePlainStop(128));

    QVector<QRgb> palette;
    const QImage picture = makePicture(64, &palette);
    writeBytes(icon("picture.gif"), encodeGif(picture.convertToFormat(QImage::Format_RGB32), palette));

    std::vector<QImage> sizes;
    std::vector<QByteArray> pngs;
    for (int s : {16, 20, 24, 32, 40, 48, 64, 96, 128, 256}) {
        sizes.push_back(makeEmblem(s));
        pngs.push_back(pngBytes(sizes.back()));
        if (pngs.back().isEmpty())
            g_failed = true;
    }
    writeBytes(icoDir.filePath(QStringLiteral("qmar.ico")), g_failed ? QByteArray() : encodeIco(sizes, pngs));

    return g_failed ? 1 : 0;
}
