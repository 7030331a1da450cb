// Draws the images of the VelmorRC bundle from painter paths and writes them into the folder
// given on the command line (resources/stylesheet/images). The output is committed; run this
// only to change a picture:  QT_QPA_PLATFORM=offscreen velmor-images resources/stylesheet/images
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QtMath>

#include <cstdio>

namespace
{

// Named colours for drawMark, logo and directoryIcon. kBrandDeep fills the wordmark, kAccent the
// logo's underline bar, kAccentLight the V's right arm and kOnGreen the status dot.
const QColor kBrandBlue(0x39, 0x49, 0x9C);
const QColor kBrandDeep(0x1F, 0x2A, 0x5C);
const QColor kAccent(0x41, 0x8F, 0xDE);
const QColor kAccentLight(0x8C, 0xC0, 0xF5);
const QColor kOnGreen(0x13, 0xB4, 0x4F);

// Device pixels per drawn pixel: the small icons are drawn a second time at 2 for the "@2x"
// files a high-DPI screen takes. The painter scales; the drawings keep their coordinates.
int g_scale = 1;

QImage canvas(int w, int h)
{
    // The buffer is sized in device pixels, but the device pixel ratio lets a QPainter on it work
    // in logical units. With g_scale 2, canvas(20, 20) holds 40×40 pixels, yet each icon still
    // draws in a 20×20 space.
    QImage img(w * g_scale, h * g_scale, QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(g_scale);
    // A new QImage's pixel memory is uninitialised, so the fill is what gives every drawing its
    // transparent background.
    img.fill(Qt::transparent);
    return img;
}

void setup(QPainter& p)
{
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
}

QPen roundPen(const QColor& c, qreal width)
{
    return QPen(c, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

bool save(const QImage& img, const QString& dir, const QString& name)
{
    const QString path = QDir(dir).filePath(name);
    // Converting from premultiplied to straight ARGB first matches PNG's unpremultiplied alpha. On
    // failure the path is printed and false returned, so main can go on with the other files.
    if (!img.convertToFormat(QImage::Format_ARGB32).save(path, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

// The Velmor mark: a rounded badge in the brand blue holding a two-tone "V" whose right arm
// rises past the left like a rising reading, with a green status dot. `size` is the side.
void drawMark(QPainter& p, const QRectF& r, bool small)
{
    // Every proportion below is a fraction of the width s. The height of r is only used through
    // bottomRight for the gradient.
    const qreal s = r.width();
    QLinearGradient bg(r.topLeft(), r.bottomRight());
    bg.setColorAt(0.0, QColor(0x55, 0x68, 0xC4));
    bg.setColorAt(1.0, QColor(0x22, 0x2E, 0x6E));
    QPainterPath badge;
    // The corner radius is 22% of the side, for example 46.2 px on the logo's 210 px mark.
    badge.addRoundedRect(r, s * 0.22, s * 0.22);
    p.fillPath(badge, bg);
    // markImage passes small as true at 32 px and below, so those icons get no gloss.
    if (!small) {
        // A soft highlight on the upper half gives the badge some depth.
        QLinearGradient gloss(r.topLeft(), QPointF(r.left(), r.center().y()));
        gloss.setColorAt(0.0, QColor(255, 255, 255, 46));
        gloss.setColorAt(1.0, QColor(255, 255, 255, 0));
        p.fillPath(badge, gloss);
    }
    // at maps unit coordinates into r. For r = (30, 82.5, 210, 210), at(0.25, 0.30) gives (82.5,
    // 145.5).
    auto at = [&](qreal x, qreal y) { return QPointF(r.left() + x * s, r.top() + y * s); };
    // The stroke is relatively thicker when small: 0.15 × 16 = 2.4 px, against 0.13 × 210 = 27.3
    // px on the logo.
    const qreal w = s * (small ? 0.15 : 0.13);
    p.setPen(roundPen(Qt::white, w));
    p.drawLine(at(0.25, 0.30), at(0.47, 0.73));
    p.setPen(roundPen(kAccentLight, w));
    // Both arms share the point (0.47, 0.73), so their round caps overlap there, and the accent
    // arm, drawn second, covers the white at the joint.
    p.drawLine(at(0.47, 0.73), at(0.73, 0.22));
    // Among the icon sizes, 16 px gets no dot. At 32 px the inset leaves s = 30.08, which still
    // qualifies.
    if (s >= 24) {
        p.setPen(Qt::NoPen);
        p.setBrush(kOnGreen);
        const qreal d = s * 0.11;
        // Moving the corner back by half the diameter makes at(0.80, 0.66) the dot's centre.
        p.drawEllipse(QRectF(at(0.80, 0.66) - QPointF(d / 2, d / 2), QSizeF(d, d)));
    }
}

QImage markImage(int size)
{
    QImage img = canvas(size, size);
    QPainter p(&img);
    setup(p);
    // The mark is inset 3% per side except at 16 px. At 48 px that is 1.44 px, leaving a 45.12 px
    // mark.
    const qreal inset = size <= 16 ? 0.0 : size * 0.03;
    drawMark(p, QRectF(inset, inset, size - 2 * inset, size - 2 * inset), size <= 32);
    return img;
}

// Windows icon file with 32-bit BGRA bitmaps (and an empty AND mask), one per size.
bool writeIco(const QString& path, const QList<QImage>& images)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    QDataStream out(&f);
    out.setByteOrder(QDataStream::LittleEndian);
    // The header is reserved 0, type 1 (icon) and the image count. It is followed by one 16-byte
    // directory entry per image, then the blobs in the same order.
    out << quint16(0) << quint16(1) << quint16(images.size());
    QList<QByteArray> blobs;
    for (const QImage& src : images) {
        const QImage img = src.convertToFormat(QImage::Format_ARGB32);
        const int w = img.width(), h = img.height();
        QByteArray blob;
        QDataStream b(&blob, QIODevice::WriteOnly);
        b.setByteOrder(QDataStream::LittleEndian);
        // Each AND-mask row holds 1 bit per pixel, padded to 32 bits. For w = 48, (48 + 31) / 32 =
        // 2 words, so 8 bytes.
        const int maskStride = ((w + 31) / 32) * 4;
        // This is a 40-byte BITMAPINFOHEADER whose height is doubled because the colour rows and
        // mask rows are counted together. It has 1 plane, 32 bpp and no compression, and its image
        // size for 48 px is 9216 + 384 = 9600 bytes.
        b << quint32(40) << qint32(w) << qint32(2 * h) << quint16(1) << quint16(32) << quint32(0)
          << quint32(w * h * 4 + maskStride * h) << qint32(0) << qint32(0) << quint32(0)
          << quint32(0);
        // Rows go bottom-up, as a DIB stores them.
        for (int y = h - 1; y >= 0; --y) {
            const QRgb* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
            for (int x = 0; x < w; ++x)
                b << quint8(qBlue(line[x])) << quint8(qGreen(line[x])) << quint8(qRed(line[x]))
                  << quint8(qAlpha(line[x]));
        }
        // Every mask bit is zero, leaving transparency to the alpha bytes.
        for (int y = 0; y < h; ++y)
            for (int i = 0; i < maskStride; ++i)
                b << quint8(0);
        blobs << blob;
    }
    // The first blob starts after the header and directory: 6 + 16 × 6 = 102 bytes for the six
    // sizes main passes.
    quint32 offset = 6 + 16 * images.size();
    for (int i = 0; i < images.size(); ++i) {
        const int w = images[i].width(), h = images[i].height();
        // A size byte of 0 means 256 in ICO, so the 256 px image is written as 0. The colour-count
        // and reserved bytes are 0.
        out << quint8(w >= 256 ? 0 : w) << quint8(h >= 256 ? 0 : h) << quint8(0) << quint8(0)
            << quint16(1) << quint16(32) << quint32(blobs[i].size()) << offset;
        offset += blobs[i].size();
    }
    for (const QByteArray& blob : blobs)
        out.writeRawData(blob.constData(), blob.size());
    return out.status() == QDataStream::Ok;
}

QFont brandFont(qreal pixelSize, int weight = QFont::Bold, qreal spacing = 0)
{
    // With the SansSerif style hint, font matching falls back to another sans-serif face when this
    // family is absent, so the output depends on the installed fonts.
    QFont font(QStringLiteral("Nimbus Sans"));
    font.setStyleHint(QFont::SansSerif);
    // The pixel size is an integer, so 12.5 becomes 13.
    font.setPixelSize(qRound(pixelSize));
    font.setWeight(weight);
    if (spacing != 0)
        font.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
    return font;
}

// Text as a path, so the letters are antialiased like the shapes around them.
void drawText(QPainter& p, const QPointF& baseline, const QString& text, const QFont& font,
              const QBrush& brush)
{
    QPainterPath path;
    // addText puts the baseline at the point given, so the y values in logo and splash are
    // baselines.
    path.addText(baseline, font, text);
    p.fillPath(path, brush);
}

qreal textWidth(const QString& text, const QFont& font)
{
    QPainterPath path;
    path.addText(QPointF(0, 0), font, text);
    // The measure is the right edge of the glyph outlines drawn from x = 0. Letter spacing after
    // the last letter adds nothing to it.
    return path.boundingRect().right();
}

QImage logo()
{
    QImage img = canvas(800, 375);
    QPainter p(&img);
    setup(p);
    // The 210 px mark is centred vertically: (375 − 210) / 2 = 82.5.
    drawMark(p, QRectF(30, 82.5, 210, 210), false);
    // Wordmark sized to the room right of the mark; the tagline is spaced out to match it.
    const QString name = QStringLiteral("VELMOR");
    const qreal left = 278, room = 800 - left - 24;
    QFont word = brandFont(100, QFont::Black, 4);
    // room is 800 − 278 − 24 = 498 px. If "VELMOR" measured 560 px at size 100, the new size would
    // be floor(100 × 498 / 560) = 88. The fixed 4 px letter spacing keeps the scaling from being
    // exact, hence the new measurement below.
    word.setPixelSize(qFloor(100 * room / textWidth(name, word)));
    const qreal width = textWidth(name, word);
    drawText(p, QPointF(left, 215), name, word, kBrandDeep);
    p.setPen(Qt::NoPen);
    p.setBrush(kAccent);
    // The bar starts 4 px in, like the tagline, and ends where the wordmark does.
    p.drawRoundedRect(QRectF(left + 4, 238, width - 4, 5), 2.5, 2.5);
    const QString tagline = QStringLiteral("PRECISION SOURCE-MEASURE");
    QFont tag = brandFont(25, QFont::DemiBold, 0);
    // The 24 characters have 23 gaps, and the leftover width is shared among them so the tagline
    // ends with the bar. A tagline wider than width − 4 gives negative spacing, which tightens it.
    const qreal spacing = (width - 4 - textWidth(tagline, tag)) / (tagline.size() - 1);
    tag.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
    drawText(p, QPointF(left + 4, 280), tagline, tag, QColor(0x5A, 0x64, 0x78));
    return img;
}

QImage splash()
{
    QImage img = canvas(480, 230);
    QPainter p(&img);
    setup(p);
    QLinearGradient bg(0, 0, 480, 230);
    bg.setColorAt(0.0, QColor(0x2C, 0x3B, 0x8A));
    bg.setColorAt(1.0, QColor(0x14, 0x1B, 0x40));
    p.fillRect(img.rect(), bg);
    // A faint measured trace across the card: the instrument's business, kept in the background.
    QPainterPath trace;
    // Samples every 2 px, 241 points in all. The first one opens the path.
    for (int x = 0; x <= 480; x += 2) {
        const qreal t = x / 480.0;
        // This is a logistic step of 70 px centred at t = 0.55, with a 4 px ripple. y runs from
        // about 150 at x = 0 to about 83 at x = 480, so the trace rises to the right.
        const qreal y = 150 - 70 * (1 / (1 + qExp(-12 * (t - 0.55)))) + 4 * qSin(t * 40);
        if (x == 0)
            trace.moveTo(x, y);
        else
            trace.lineTo(x, y);
    }
    p.setPen(roundPen(QColor(0x8C, 0xC0, 0xF5, 40), 3));
    p.drawPath(trace);
    // The glow is drawn after the trace and before the mark, so it tints the trace but not the
    // mark. It fades to transparent at radius 170.
    QRadialGradient glow(QPointF(110, 90), 170);
    glow.setColorAt(0, QColor(0x41, 0x8F, 0xDE, 70));
    glow.setColorAt(1, QColor(0x41, 0x8F, 0xDE, 0));
    p.fillRect(img.rect(), glow);

    drawMark(p, QRectF(40, 40, 110, 110), false);
    drawText(p, QPointF(176, 93), QStringLiteral("VELMOR"), brandFont(50, QFont::Black, 3),
             Qt::white);
    drawText(p, QPointF(178, 128), QStringLiteral("Front Panel"), brandFont(27, QFont::Normal, 0.5),
             QColor(0xD6, 0xE4, 0xFA));
    drawText(p, QPointF(179, 152), QStringLiteral("Q410 SOURCE-MEASURE UNIT"),
             brandFont(12.5, QFont::DemiBold, 2.2), QColor(0x8C, 0xC0, 0xF5));
    // The splash screen puts its progress bar at the bottom centre; keep that band quiet.
    return img;
}

QImage switchIcon()
{
    QImage img = canvas(64, 72);
    QPainter p(&img);
    setup(p);
    // The centre sits 3 px below the canvas middle. The ring with half its stroke spans y 13.25 to
    // 64.75, and the stem's round cap reaches y 5.25, so both fit inside 72 px.
    const QPointF c(32, 39);
    const qreal radius = 22, width = 7.5;
    p.setPen(roundPen(Qt::white, width));
    // Arc open at the top, 50 degrees either side of twelve o'clock.
    p.drawArc(QRectF(c.x() - radius, c.y() - radius, 2 * radius, 2 * radius), (90 + 40) * 16,
              280 * 16);
    // The stem stops at y 36, short of the centre at 39.
    p.drawLine(QPointF(32, 9), QPointF(32, 36));
    return img;
}

QImage refreshIcon()
{
    QImage img = canvas(64, 64);
    QPainter p(&img);
    setup(p);
    const QPointF c(32, 32);
    const qreal radius = 21, width = 7;
    const QRectF box(c.x() - radius, c.y() - radius, 2 * radius, 2 * radius);
    // The second arc is the first turned 180°. They start at 110° and 290°, each spans 125°, and
    // 55° gaps separate them.
    for (int k = 0; k < 2; ++k) {
        const qreal start = 110 + 180 * k; // degrees, counter-clockwise from three o'clock
        const qreal span = 125;
        p.setPen(roundPen(Qt::white, width));
        p.setBrush(Qt::NoBrush);
        p.drawArc(box, qRound(start * 16), qRound(span * 16));
        // Arrow head at the arc's end, pointing along the direction of travel.
        const qreal end = qDegreesToRadians(start + span);
        // The sine is subtracted because Qt's y axis points down while the angles run
        // counter-clockwise. For k = 0, end = 235°, so the tip is about (19.95, 49.2).
        const QPointF tip(c.x() + radius * qCos(end), c.y() - radius * qSin(end));
        // Differentiating the point (cos, −sin) with respect to the angle gives (−sin, −cos), the
        // direction of counter-clockwise travel.
        const QPointF along(-qSin(end), -qCos(end)); // tangent, counter-clockwise
        const QPointF out(qCos(end), -qSin(end));
        const qreal len = 13, half = 11;
        QPainterPath head;
        // The head reaches 13 px ahead of the arc's end and has its base 3 px behind it, 22 px
        // wide across the radius.
        head.moveTo(tip + along * len);
        head.lineTo(tip - along * 3 + out * half);
        head.lineTo(tip - along * 3 - out * half);
        head.closeSubpath();
        // The thin round pen rounds the head's corners.
        p.setPen(roundPen(Qt::white, 2));
        p.setBrush(Qt::white);
        p.drawPath(head);
    }
    return img;
}

QImage directoryIcon()
{
    QImage img = canvas(16, 16);
    QPainter p(&img);
    setup(p);
    p.setPen(Qt::NoPen);
    p.setBrush(kBrandBlue);
    p.drawRoundedRect(QRectF(0, 0, 16, 16), 3.5, 3.5);
    // Back of the folder with its tab, a little dimmer than the front flap.
    QPainterPath back;
    back.moveTo(3, 4);
    back.lineTo(6.5, 4);
    back.lineTo(7.5, 5);
    back.lineTo(13, 5);
    back.lineTo(13, 12);
    back.lineTo(3, 12);
    back.closeSubpath();
    // The back is drawn at alpha 170, then the opaque front flap covers its lower part (y 7 to
    // 12), so only the tab and a top strip show dimmer.
    p.fillPath(back, QColor(255, 255, 255, 170));
    p.fillRect(QRectF(3, 7, 10, 5), Qt::white);
    return img;
}

QImage saveIcon()
{
    QImage img = canvas(20, 20);
    QPainter p(&img);
    setup(p);
    // Whole-pixel edges keep a 20 px glyph crisp.
    QPainterPath body;
    body.moveTo(3, 4.5);
    body.quadTo(3, 3, 4.5, 3);
    body.lineTo(14, 3);
    body.lineTo(17, 6);
    body.lineTo(17, 15.5);
    body.quadTo(17, 17, 15.5, 17);
    body.lineTo(4.5, 17);
    body.quadTo(3, 17, 3, 15.5);
    body.closeSubpath();
    QPainterPath holes;
    holes.addRect(QRectF(6, 5, 7, 3));                   // shutter
    holes.addRoundedRect(QRectF(6, 11, 8, 4), 0.8, 0.8); // label
    // Subtracting leaves the shutter and label as transparent holes, so the button's own colour
    // shows through them.
    p.fillPath(body.subtracted(holes), Qt::white);
    // This refills x 10 to 12 of the shutter hole.
    p.fillRect(QRectF(10, 5, 2, 3), Qt::white); // shutter slot
    return img;
}

QImage deleteIcon()
{
    QImage img = canvas(20, 20);
    QPainter p(&img);
    setup(p);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(8, 2, 4, 3), 1, 1);  // handle
    // The lid (y 4 to 6) covers the handle's lower edge (y 2 to 5).
    p.drawRoundedRect(QRectF(3, 4, 14, 2), 1, 1); // lid
    QPainterPath bin;
    bin.moveTo(4.5, 7);
    bin.lineTo(15.5, 7);
    bin.lineTo(14.6, 16.3);
    bin.quadTo(14.5, 17.5, 13.2, 17.5);
    bin.lineTo(6.8, 17.5);
    bin.quadTo(5.5, 17.5, 5.4, 16.3);
    bin.closeSubpath();
    QPainterPath slats;
    slats.addRect(QRectF(8, 9, 1, 6.5));
    slats.addRect(QRectF(11, 9, 1, 6.5));
    // The slats become two 1 px transparent gaps in the bin.
    p.fillPath(bin.subtracted(slats), Qt::white);
    return img;
}

QImage playIcon()
{
    QImage img = canvas(20, 20);
    QPainter p(&img);
    setup(p);
    QPainterPath tri;
    tri.moveTo(6, 4);
    tri.lineTo(16, 10);
    tri.lineTo(6, 16);
    tri.closeSubpath();
    // The 2 px round pen on the outline rounds the triangle's corners and grows it by 1 px on each
    // side.
    p.setPen(roundPen(Qt::white, 2));
    p.setBrush(Qt::white);
    p.drawPath(tri);
    return img;
}

QImage pauseIcon()
{
    QImage img = canvas(20, 20);
    QPainter p(&img);
    setup(p);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    // The two 3.5 px bars and their 3 px gap are symmetric about x = 10.
    p.drawRoundedRect(QRectF(5, 4, 3.5, 12), 1, 1);
    p.drawRoundedRect(QRectF(11.5, 4, 3.5, 12), 1, 1);
    return img;
}

QImage lineIcon(const QColor& colour)
{
    QImage img = canvas(20, 20);
    QPainter p(&img);
    setup(p);
    p.setPen(roundPen(colour, 3));
    // With 1.5 px round caps, the stroke runs from 2 to 18 on both axes.
    p.drawLine(QPointF(3.5, 16.5), QPointF(16.5, 3.5));
    return img;
}

} // namespace

int main(int argc, char** argv)
{
    // The QGuiApplication is created before the argument check because font and text rendering
    // need a running application.
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: velmor-images <output folder>\n");
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    QList<QImage> iconSizes;
    for (int size : {16, 32, 48, 64, 128, 256})
        iconSizes << markImage(size);
    bool ok = writeIco(QDir(dir).filePath(QStringLiteral("velmor-icon.ico")), iconSizes);
    // Putting save before && ok means every file is still attempted after a failure. Any failure
    // leaves ok false, and main returns 1.
    ok = save(logo(), dir, QStringLiteral("velmor-logo.png")) && ok;
    ok = save(splash(), dir, QStringLiteral("velmor-splash.png")) && ok;
    ok = save(switchIcon(), dir, QStringLiteral("switch-icon.png")) && ok;
    ok = save(refreshIcon(), dir, QStringLiteral("refresh-icon.png")) && ok;
    // The icons shown below their drawn size need no "@2x" file: 64 px already serve 2x.
    for (int scale : {1, 2}) {
        g_scale = scale;
        const QString at = scale == 1 ? QString() : QStringLiteral("@2x");
        const auto name = [&at](const char* base) {
            return QString::fromLatin1(base) + at + QStringLiteral(".png");
        };
        ok = save(directoryIcon(), dir, name("directory-icon")) && ok;
        ok = save(saveIcon(), dir, name("save-icon")) && ok;
        ok = save(deleteIcon(), dir, name("delete-icon")) && ok;
        ok = save(playIcon(), dir, name("play-icon")) && ok;
        ok = save(pauseIcon(), dir, name("pause-icon")) && ok;
        ok = save(lineIcon(QColor(0x39, 0x49, 0x9C)), dir, name("blue-line-icon")) && ok;
        ok = save(lineIcon(QColor(0xE4, 0x8E, 0x3E)), dir, name("orange-line-icon")) && ok;
        ok = save(lineIcon(QColor(0x00, 0x96, 0x39)), dir, name("green-line-icon")) && ok;
        ok = save(lineIcon(QColor(0xAC, 0x1B, 0x2C)), dir, name("red-line-icon")) && ok;
    }
    return ok ? 0 : 1;
}
