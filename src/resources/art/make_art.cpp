// Makes the program's pictures and sounds at build time: the icon (107), the about picture
// (101), the adapter pictures (102: three 16 x 16 images side by side), the splash (513), and the
// two short tones "Trigger.wav" and "Ding.wav".
//   make_art <output folder>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

const QColor kDeep(24, 64, 140);
const QColor kLight(70, 140, 220);
const QColor kTrace(255, 190, 40);

// The program's mark: a rounded blue tile with a pulse trace running over a row of packets.
void drawMark(QPainter& p, const QRectF& r) {
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient fill(r.topLeft(), r.bottomLeft());
    fill.setColorAt(0, kLight);
    fill.setColorAt(1, kDeep);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(r, r.width() * 0.18, r.height() * 0.18);

    const double w = r.width(), h = r.height();
    // Packets: four small blocks along the bottom.
    p.setBrush(QColor(255, 255, 255, 220));
    for (int i = 0; i < 4; ++i) {
        const QRectF block(r.left() + w * (0.14 + i * 0.19), r.top() + h * 0.70, w * 0.14,
                           h * 0.12);
        p.drawRoundedRect(block, w * 0.02, w * 0.02);
    }
    // The trace.
    QPainterPath trace;
    const double y = r.top() + h * 0.45;
    trace.moveTo(r.left() + w * 0.10, y);
    trace.lineTo(r.left() + w * 0.32, y);
    trace.lineTo(r.left() + w * 0.40, r.top() + h * 0.18);
    trace.lineTo(r.left() + w * 0.50, r.top() + h * 0.60);
    trace.lineTo(r.left() + w * 0.58, r.top() + h * 0.30);
    trace.lineTo(r.left() + w * 0.64, y);
    trace.lineTo(r.left() + w * 0.90, y);
    QPen pen(kTrace, std::max(1.5, w * 0.07));
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawPath(trace);
}

bool saveMark(const QString& path, int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    drawMark(
        p, QRectF(0, 0, size, size).adjusted(size * 0.04, size * 0.04, -size * 0.04, -size * 0.04));
    p.end();
    return image.save(path);
}

// Bitmap 102: a network card, a protocol folder and a protocol leaf, 16 x 16 each, on white
// (the transparent colour of the strip).
bool saveAdapterStrip(const QString& path) {
    QImage image(48, 16, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    // Card: green board with gold contacts and a port.
    p.fillRect(1, 3, 14, 9, QColor(30, 120, 60));
    p.fillRect(3, 12, 10, 2, QColor(210, 170, 40));
    p.fillRect(11, 5, 3, 4, QColor(60, 60, 60));
    p.fillRect(3, 5, 5, 4, QColor(20, 20, 20));
    // Folder.
    p.fillRect(17, 4, 6, 2, QColor(220, 170, 50));
    p.fillRect(17, 6, 14, 8, QColor(240, 200, 80));
    // Leaf: a small page.
    p.fillRect(36, 2, 9, 12, QColor(250, 250, 250));
    p.setPen(QColor(90, 90, 90));
    p.drawRect(36, 2, 8, 11);
    p.drawLine(38, 5, 42, 5);
    p.drawLine(38, 8, 42, 8);
    p.end();
    return image.save(path);
}

bool saveSplash(const QString& path) {
    QImage image(400, 200, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient fill(0, 0, 0, 200);
    fill.setColorAt(0, QColor(245, 248, 252));
    fill.setColorAt(1, QColor(205, 220, 240));
    p.fillRect(image.rect(), fill);
    drawMark(p, QRectF(28, 40, 120, 120));
    p.setPen(kDeep);
    QFont title(QStringLiteral("DejaVu Sans"), 30, QFont::Bold);
    p.setFont(title);
    p.drawText(QRectF(170, 60, 220, 50), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Tracelet"));
    QFont sub(QStringLiteral("DejaVu Sans"), 11);
    p.setFont(sub);
    p.setPen(QColor(60, 70, 90));
    p.drawText(QRectF(172, 108, 220, 40), Qt::AlignLeft | Qt::AlignTop,
               QStringLiteral("Ethernet capture utility\nVersion 3.0"));
    p.end();
    return image.save(path);
}

// A short tone as a 16-bit mono WAV file: `notes` of (frequency, seconds), each with a quick
// attack and an exponential fade.
bool saveTone(const QString& path, const std::vector<std::pair<double, double>>& notes) {
    constexpr int kRate = 22050;
    std::vector<int16_t> samples;
    for (const auto& [frequency, seconds] : notes) {
        const int n = int(seconds * kRate);
        for (int i = 0; i < n; ++i) {
            const double t = double(i) / kRate;
            const double attack = std::min(1.0, t / 0.005);
            const double envelope = attack * std::exp(-t * 6.0);
            const double v = std::sin(2 * M_PI * frequency * t) * 0.6 +
                             std::sin(4 * M_PI * frequency * t) * 0.15;
            samples.push_back(int16_t(std::lround(v * envelope * 0.8 * 32767)));
        }
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    auto u32 = [&](uint32_t v) {
        const char b[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
        file.write(b, 4);
    };
    auto u16 = [&](uint16_t v) {
        const char b[2] = {char(v), char(v >> 8)};
        file.write(b, 2);
    };
    const uint32_t dataBytes = uint32_t(samples.size() * 2);
    file.write("RIFF", 4);
    u32(36 + dataBytes);
    file.write("WAVEfmt ", 8);
    u32(16);
    u16(1); // PCM
    u16(1); // mono
    u32(kRate);
    u32(kRate * 2);
    u16(2);
    u16(16);
    file.write("data", 4);
    u32(dataBytes);
    for (int16_t s : samples)
        u16(uint16_t(s));
    return file.error() == QFile::NoError;
}

// The sizes of the hicolor icon theme that desktops ask for.
constexpr int kIconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_art <output folder>\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QString out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(out + QStringLiteral("/bitmaps"));
    QDir().mkpath(out + QStringLiteral("/program"));
    // The desktop's icon theme picks the size it draws at; each is drawn at its size, not scaled.
    bool icons = true;
    for (const int size : kIconSizes) {
        const QString folder = out + QStringLiteral("/icons/%1x%1/apps").arg(size);
        icons = icons && QDir().mkpath(folder) &&
                saveMark(folder + QStringLiteral("/tracelet.png"), size);
    }
    const bool ok =
        icons && saveMark(out + QStringLiteral("/bitmaps/107.png"), 128) &&
        saveMark(out + QStringLiteral("/bitmaps/101.png"), 96) &&
        saveMark(out + QStringLiteral("/tracelet.png"), 256) &&
        saveAdapterStrip(out + QStringLiteral("/bitmaps/102.png")) &&
        saveSplash(out + QStringLiteral("/bitmaps/513.png")) &&
        saveTone(out + QStringLiteral("/program/Trigger.wav"), {{659.25, 0.18}, {880.0, 0.35}}) &&
        saveTone(out + QStringLiteral("/program/Ding.wav"), {{1046.5, 0.45}});
    if (!ok) {
        std::fprintf(stderr, "make_art: cannot write into %s\n", argv[1]);
        return 1;
    }
    return 0;
}
