// Draws the bundle pictures and writes the bundle sounds into a folder, at build time.
// The artwork is ours: simple shapes at twice the size the interface draws them.
//   make_resources OUT_DIR   -> OUT_DIR/pictures/*.png (two without extension), OUT_DIR/sounds/*.wav
#include <QColor>
#include <QDir>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

const QColor kWhite(255, 255, 255);
const QColor kBlue(106, 186, 253);
const QColor kOrange(243, 175, 73);
const QColor kRed(255, 38, 0);
const QColor kGreen(0, 159, 115);
const QColor kGrey(111, 111, 111);

bool save(const QString &dir, const QString &name, int w, int h, const std::function<void(QPainter &, double, double)> &draw,
          const char *format = "PNG") {
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    {
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing, true);
        draw(p, w, h);
    }
    if (!img.save(dir + "/" + name, format)) {
        fprintf(stderr, "cannot write %s\n", qPrintable(name));
        return false;
    }
    return true;
}

void disc(QPainter &p, double w, double h, const QColor &c, double inset = 2) {
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawEllipse(QRectF(inset, inset, w - 2 * inset, h - 2 * inset));
}

void polygon(QPainter &p, const QColor &c, std::initializer_list<QPointF> pts) {
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPolygon(QPolygonF(QList<QPointF>(pts)));
}

void stroke(QPainter &p, const QColor &c, double width, std::initializer_list<QPointF> pts) {
    QPen pen(c, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(QPolygonF(QList<QPointF>(pts)));
}

void pill(QPainter &p, double w, double h, const QColor &c) {
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawRoundedRect(QRectF(0, 0, w, h), h / 2, h / 2);
}

void exclamation(QPainter &p, double cx, double top, double bottom, const QColor &c, double width) {
    stroke(p, c, width, {{cx, top}, {cx, bottom - width * 1.6}});
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawEllipse(QPointF(cx, bottom - width * 0.4), width * 0.55, width * 0.55);
}

void film(QPainter &p, double w, double h, const QColor &c) {
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawRoundedRect(QRectF(w * 0.08, h * 0.25, w * 0.6, h * 0.5), 3, 3);
    polygon(p, c, {{w * 0.7, h * 0.5}, {w * 0.94, h * 0.28}, {w * 0.94, h * 0.72}});
}

void speaker(QPainter &p, double w, double h, const QColor &c) {
    polygon(p, c, {{w * 0.1, h * 0.38}, {w * 0.28, h * 0.38}, {w * 0.5, h * 0.18}, {w * 0.5, h * 0.82},
                   {w * 0.28, h * 0.62}, {w * 0.1, h * 0.62}});
    QPen pen(c, w * 0.07, Qt::SolidLine, Qt::RoundCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(w * 0.35, h * 0.3, w * 0.35, h * 0.4), -50 * 16, 100 * 16);
    p.drawArc(QRectF(w * 0.3, h * 0.16, w * 0.55, h * 0.68), -50 * 16, 100 * 16);
}

void cross_out(QPainter &p, double w, double h) {
    stroke(p, kRed, w * 0.08, {{w * 0.12, h * 0.88}, {w * 0.88, h * 0.12}});
}

bool pictures(const QString &dir) {
    bool ok = true;
    // Check box: tracks (25 x 10 points) and knob (16 x 16).
    ok &= save(dir, "CB_BG_DISABLE.png", 50, 20, [](QPainter &p, double w, double h) { pill(p, w, h, QColor(100, 102, 103)); });
    ok &= save(dir, "CB_BG_ENABLE_COL1.png", 50, 20, [](QPainter &p, double w, double h) { pill(p, w, h, kBlue); });
    ok &= save(dir, "CB_BG_ENABLE_COL2.png", 50, 20, [](QPainter &p, double w, double h) { pill(p, w, h, kOrange); });
    ok &= save(dir, "CB_CIRCLE.png", 32, 32, [](QPainter &p, double w, double h) { disc(p, w, h, kWhite, 1); });
    ok &= save(dir, "INFO.png", 32, 32, [](QPainter &p, double w, double h) {
        disc(p, w, h, kBlue);
        stroke(p, kWhite, 3.5, {{w / 2, h * 0.45}, {w / 2, h * 0.75}});
        p.setBrush(kWhite);
        p.drawEllipse(QPointF(w / 2, h * 0.28), 2.2, 2.2);
    });
    // Transport buttons.
    ok &= save(dir, "PLAY.png", 64, 64, [](QPainter &p, double w, double h) {
        polygon(p, kWhite, {{w * 0.28, h * 0.18}, {w * 0.82, h * 0.5}, {w * 0.28, h * 0.82}});
    });
    ok &= save(dir, "PAUSE.png", 64, 64, [](QPainter &p, double w, double h) {
        p.setPen(Qt::NoPen);
        p.setBrush(kWhite);
        p.drawRoundedRect(QRectF(w * 0.24, h * 0.2, w * 0.17, h * 0.6), 2, 2);
        p.drawRoundedRect(QRectF(w * 0.59, h * 0.2, w * 0.17, h * 0.6), 2, 2);
    });
    ok &= save(dir, "STOP.png", 64, 64, [](QPainter &p, double w, double h) {
        p.setPen(Qt::NoPen);
        p.setBrush(kWhite);
        p.drawRoundedRect(QRectF(w * 0.22, h * 0.22, w * 0.56, h * 0.56), 3, 3);
    });
    // Alpha masks: the shape of the progress track (w x 7) and of the slider track (74 x 6).
    ok &= save(dir, "PROGRESS_BAR_MASK_ALPHA.png", 372, 14, [](QPainter &p, double w, double h) { pill(p, w, h, Qt::black); });
    ok &= save(dir, "SLIDER_MASK_ALPHA.png", 148, 12, [](QPainter &p, double w, double h) { pill(p, w, h, Qt::black); });
    ok &= save(dir, "SLIDER_CIRCLE.png", 22, 22, [](QPainter &p, double w, double h) { disc(p, w, h, kWhite, 1); });
    ok &= save(dir, "SMART_RENDERING.png", 36, 36, [](QPainter &p, double w, double h) {
        polygon(p, QColor(254, 178, 7), {{w * 0.58, h * 0.06}, {w * 0.2, h * 0.56}, {w * 0.46, h * 0.56},
                                         {w * 0.38, h * 0.94}, {w * 0.8, h * 0.4}, {w * 0.54, h * 0.4}});
    });
    ok &= save(dir, "SPINBOX_UP.png", 20, 14, [](QPainter &p, double w, double h) {
        polygon(p, kWhite, {{w * 0.1, h * 0.85}, {w * 0.5, h * 0.15}, {w * 0.9, h * 0.85}});
    });
    ok &= save(dir, "SPINBOX_DOWN.png", 20, 14, [](QPainter &p, double w, double h) {
        polygon(p, kWhite, {{w * 0.1, h * 0.15}, {w * 0.9, h * 0.15}, {w * 0.5, h * 0.85}});
    });
    ok &= save(dir, "SPLASH.png", 512, 512, [](QPainter &p, double w, double h) {
        QLinearGradient g(0, 0, 0, h);
        g.setColorAt(0, QColor(23, 43, 55));
        g.setColorAt(1, QColor(6, 11, 14));
        p.fillRect(QRectF(0, 0, w, h), g);
        // Four texture blocks, the shape of the codec's 4 x 4 tiles.
        const QColor cs[] = {kBlue, kOrange, kGreen, QColor(69, 88, 106)};
        for (int i = 0; i < 4; i++) {
            p.setPen(Qt::NoPen);
            p.setBrush(cs[i]);
            p.drawRoundedRect(QRectF(156 + (i % 2) * 104, 96 + (i / 2) * 104, 96, 96), 12, 12);
        }
    });
    ok &= save(dir, "STATE_ENDED_CANCEL.png", 36, 36, [](QPainter &p, double w, double h) {
        disc(p, w, h, kGrey);
        stroke(p, kWhite, 3.5, {{w * 0.33, h * 0.33}, {w * 0.67, h * 0.67}});
        stroke(p, kWhite, 3.5, {{w * 0.67, h * 0.33}, {w * 0.33, h * 0.67}});
    });
    ok &= save(dir, "STATE_ENDED_ERROR.png", 36, 36, [](QPainter &p, double w, double h) {
        disc(p, w, h, kRed);
        exclamation(p, w / 2, h * 0.22, h * 0.8, kWhite, 3.5);
    });
    ok &= save(dir, "STATE_ENDED_SUCCES.png", 36, 36, [](QPainter &p, double w, double h) {
        disc(p, w, h, kGreen);
        stroke(p, kWhite, 3.5, {{w * 0.28, h * 0.52}, {w * 0.44, h * 0.68}, {w * 0.72, h * 0.34}});
    });
    ok &= save(dir, "STATE_ENDED_WARNING.png", 36, 36, [](QPainter &p, double w, double h) {
        QPainterPath path;
        path.moveTo(w / 2, h * 0.06);
        path.lineTo(w * 0.96, h * 0.92);
        path.lineTo(w * 0.04, h * 0.92);
        path.closeSubpath();
        p.setPen(QPen(kOrange, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(kOrange);
        p.drawPath(path);
        exclamation(p, w / 2, h * 0.34, h * 0.86, QColor(6, 11, 14), 3.5);
    });
    // Pop-up list marks, stored without extension.
    ok &= save(dir, "SUBMENU_CHECKED", 42, 42, [](QPainter &p, double w, double h) {
        stroke(p, kWhite, 4, {{w * 0.25, h * 0.52}, {w * 0.43, h * 0.7}, {w * 0.76, h * 0.3}});
    });
    ok &= save(dir, "SUBMENU_TRIANGLE", 42, 42, [](QPainter &p, double w, double h) {
        polygon(p, kWhite, {{w * 0.36, h * 0.26}, {w * 0.68, h * 0.5}, {w * 0.36, h * 0.74}});
    });
    ok &= save(dir, "TRIANGLE_CLOSE.png", 50, 50, [](QPainter &p, double w, double h) {
        polygon(p, kWhite, {{w * 0.36, h * 0.26}, {w * 0.7, h * 0.5}, {w * 0.36, h * 0.74}});
    });
    ok &= save(dir, "TRIANGLE_OPEN.png", 50, 50, [](QPainter &p, double w, double h) {
        polygon(p, kWhite, {{w * 0.26, h * 0.36}, {w * 0.74, h * 0.36}, {w * 0.5, h * 0.7}});
    });
    // Grid buttons (32 x 32 points: routing and automatic-crop sides): an outlined cell,
    // lit in blue when on; the delete cross of list rows (16 x 16).
    auto grid_cell = [](QPainter &p, double w, double h, bool on) {
        const QRectF r(w * 0.12, h * 0.12, w * 0.76, h * 0.76);
        p.setPen(QPen(on ? kBlue : kGrey, w * 0.06));
        p.setBrush(on ? kBlue : QColor(35, 45, 54));
        p.drawRoundedRect(r, w * 0.12, h * 0.12);
    };
    ok &= save(dir, "GRILLE_bouton_OFF.png", 64, 64,
               [grid_cell](QPainter &p, double w, double h) { grid_cell(p, w, h, false); });
    ok &= save(dir, "GRILLE_bouton_ON.png", 64, 64,
               [grid_cell](QPainter &p, double w, double h) { grid_cell(p, w, h, true); });
    ok &= save(dir, "DELETE_01.png", 32, 32, [](QPainter &p, double w, double h) {
        disc(p, w, h, kGrey, 1);
        stroke(p, kWhite, w * 0.12, {{w * 0.32, h * 0.32}, {w * 0.68, h * 0.68}});
        stroke(p, kWhite, w * 0.12, {{w * 0.68, h * 0.32}, {w * 0.32, h * 0.68}});
    });
    ok &= save(dir, "VIDEO.png", 36, 36, [](QPainter &p, double w, double h) { film(p, w, h, kWhite); });
    ok &= save(dir, "VIDEO_OFF.png", 36, 36, [](QPainter &p, double w, double h) {
        film(p, w, h, kGrey);
        cross_out(p, w, h);
    });
    ok &= save(dir, "WAV.png", 36, 36, [](QPainter &p, double w, double h) { speaker(p, w, h, kWhite); });
    ok &= save(dir, "WAV_OFF.png", 36, 36, [](QPainter &p, double w, double h) {
        speaker(p, w, h, kGrey);
        cross_out(p, w, h);
    });
    // Preview transport: snapshot, in and out points, navigation, crop magnets; the in and
    // out markers of the in/out bar; the two diagonal resize cursors (16 x 16).
    ok &= save(dir, "SNAPSHOT.png", 56, 56, [](QPainter &p, double w, double h) {
        p.setPen(Qt::NoPen);
        p.setBrush(kWhite);
        p.drawRoundedRect(QRectF(w * 0.12, h * 0.3, w * 0.76, h * 0.5), 4, 4);
        p.drawRect(QRectF(w * 0.36, h * 0.2, w * 0.28, h * 0.12));
        p.setBrush(QColor(50, 64, 77));
        p.drawEllipse(QPointF(w / 2, h * 0.55), w * 0.15, w * 0.15);
    });
    auto bracket = [](QPainter &p, double w, double h, const QColor &c, bool in) {
        const double x0 = in ? w * 0.3 : w * 0.7, x1 = in ? w * 0.7 : w * 0.3;
        stroke(p, c, 3, {{x1, h * 0.2}, {x0, h * 0.2}, {x0, h * 0.8}, {x1, h * 0.8}});
    };
    ok &= save(dir, "SET_IN.png", 46, 64, [bracket](QPainter &p, double w, double h) { bracket(p, w, h, kWhite, true); });
    ok &= save(dir, "SET_OUT.png", 46, 64, [bracket](QPainter &p, double w, double h) { bracket(p, w, h, kWhite, false); });
    ok &= save(dir, "SET_IN_COLOR.png", 24, 24, [](QPainter &p, double w, double h) {
        polygon(p, kOrange, {{w * 0.1, h * 0.1}, {w, h * 0.1}, {w, h}});
    });
    ok &= save(dir, "SET_OUT_COLOR.png", 24, 24, [](QPainter &p, double w, double h) {
        polygon(p, kOrange, {{0, h * 0.1}, {w * 0.9, h * 0.1}, {0, h}});
    });
    ok &= save(dir, "NAVIGATION_START.png", 56, 56, [](QPainter &p, double w, double h) {
        stroke(p, kWhite, 4, {{w * 0.28, h * 0.25}, {w * 0.28, h * 0.75}});
        polygon(p, kWhite, {{w * 0.74, h * 0.25}, {w * 0.36, h * 0.5}, {w * 0.74, h * 0.75}});
    });
    ok &= save(dir, "NAVIGATION_END.png", 56, 56, [](QPainter &p, double w, double h) {
        stroke(p, kWhite, 4, {{w * 0.72, h * 0.25}, {w * 0.72, h * 0.75}});
        polygon(p, kWhite, {{w * 0.26, h * 0.25}, {w * 0.64, h * 0.5}, {w * 0.26, h * 0.75}});
    });
    ok &= save(dir, "NAVIGATION_PREV_F.png", 56, 56, [](QPainter &p, double w, double h) {
        polygon(p, kWhite, {{w * 0.66, h * 0.28}, {w * 0.34, h * 0.5}, {w * 0.66, h * 0.72}});
    });
    ok &= save(dir, "NAVIGATION_NEXT_F.png", 56, 56, [](QPainter &p, double w, double h) {
        polygon(p, kWhite, {{w * 0.34, h * 0.28}, {w * 0.66, h * 0.5}, {w * 0.34, h * 0.72}});
    });
    auto magnet = [](QPainter &p, double w, double h, const QColor &c, bool four, bool off) {
        QPainterPath path;
        path.moveTo(w * 0.3, h * 0.2);
        path.lineTo(w * 0.3, h * 0.55);
        path.arcTo(QRectF(w * 0.3, h * 0.4, w * 0.4, h * 0.4), 180, 180);
        path.lineTo(w * 0.7, h * 0.2);
        p.setPen(QPen(c, 5, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPath(path);
        if (four)  // a small "4" at the bottom right
            stroke(p, c, 2.5, {{w * 0.88, h * 0.92}, {w * 0.88, h * 0.6}, {w * 0.7, h * 0.82}, {w * 0.96, h * 0.82}});
        if (off) cross_out(p, w, h);
    };
    ok &= save(dir, "MAGNET", 56, 56, [magnet](QPainter &p, double w, double h) { magnet(p, w, h, kBlue, false, false); });
    ok &= save(dir, "MAGNET_OFF", 56, 56, [magnet](QPainter &p, double w, double h) { magnet(p, w, h, kGrey, false, true); });
    ok &= save(dir, "MAGNET_4", 56, 56, [magnet](QPainter &p, double w, double h) { magnet(p, w, h, kBlue, true, false); });
    ok &= save(dir, "MAGNET_4_OFF", 56, 56, [magnet](QPainter &p, double w, double h) { magnet(p, w, h, kGrey, true, true); });
    // Linked scale ratio (20 x 50): two chain links joined, or apart with a gap.
    auto chain = [](QPainter &p, double w, double h, bool linked) {
        const QColor c = linked ? kBlue : kGrey;
        p.setPen(QPen(c, w * 0.14, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        const double lw = w * 0.5, lh = h * 0.3, x = (w - lw) / 2;
        const double shift = linked ? 0 : h * 0.06;
        p.drawRoundedRect(QRectF(x, h * 0.2 - shift, lw, lh), lw / 2, lw / 2);
        p.drawRoundedRect(QRectF(x, h * 0.5 + shift, lw, lh), lw / 2, lw / 2);
        if (linked) stroke(p, c, w * 0.14, {{w / 2, h * 0.4}, {w / 2, h * 0.6}});
    };
    ok &= save(dir, "BTN_LINK_RATIO", 40, 100, [chain](QPainter &p, double w, double h) { chain(p, w, h, true); });
    ok &= save(dir, "BTN_NO_LINK_RATIO", 40, 100, [chain](QPainter &p, double w, double h) { chain(p, w, h, false); });
    auto diagonal = [](QPainter &p, double w, double h, bool nw_se) {
        const QPointF a = nw_se ? QPointF(1.5, 1.5) : QPointF(w - 1.5, 1.5);
        const QPointF b = nw_se ? QPointF(w - 1.5, h - 1.5) : QPointF(1.5, h - 1.5);
        stroke(p, Qt::black, 4, {a, b});
        stroke(p, kWhite, 2, {a, b});
        const double d = 5;
        const double sx = nw_se ? 1 : -1;
        polygon(p, kWhite, {a, {a.x() + sx * d, a.y()}, {a.x(), a.y() + d}});
        polygon(p, kWhite, {b, {b.x() - sx * d, b.y()}, {b.x(), b.y() - d}});
    };
    ok &= save(dir, "northWestSouthEastResizeCursor.png", 16, 16,
               [diagonal](QPainter &p, double w, double h) { diagonal(p, w, h, true); });
    ok &= save(dir, "northEastSouthWestResizeCursor.png", 16, 16,
               [diagonal](QPainter &p, double w, double h) { diagonal(p, w, h, false); });
    return ok;
}

// 16-bit mono PCM WAV.
bool write_wav(const std::string &path, const std::vector<int16_t> &samples, uint32_t rate) {
    std::ofstream f(path, std::ios::binary);
    auto u32 = [&](uint32_t v) { f.write(reinterpret_cast<const char *>(&v), 4); };
    auto u16 = [&](uint16_t v) { f.write(reinterpret_cast<const char *>(&v), 2); };
    uint32_t data = uint32_t(samples.size() * 2);
    f.write("RIFF", 4);
    u32(36 + data);
    f.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(1);
    u32(rate);
    u32(rate * 2);
    u16(2);
    u16(16);
    f.write("data", 4);
    u32(data);
    f.write(reinterpret_cast<const char *>(samples.data()), data);
    return bool(f);
}

// Tones one after the other, each with a short fade in and a decay.
std::vector<int16_t> tones(const std::vector<std::pair<double, double>> &freq_seconds, uint32_t rate, double level) {
    std::vector<int16_t> out;
    for (auto [freq, secs] : freq_seconds) {
        size_t n = size_t(secs * rate);
        for (size_t i = 0; i < n; i++) {
            double t = double(i) / rate;
            double env = std::min(1.0, t / 0.005) * std::exp(-4.0 * t / secs);
            double v = std::sin(2 * M_PI * freq * t) + 0.3 * std::sin(4 * M_PI * freq * t);
            out.push_back(int16_t(std::lround(v / 1.3 * env * level * 32767)));
        }
    }
    return out;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: make_resources OUT_DIR\n");
        return 2;
    }
    QString out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(out + "/pictures");
    QDir().mkpath(out + "/sounds");
    bool ok = pictures(out + "/pictures");
    const uint32_t rate = 22050;
    // End of the queue: a rising chime; error: a low double buzz.
    ok &= write_wav((out + "/sounds/ECPPLS.wav").toStdString(), tones({{659.3, 0.16}, {987.8, 0.34}}, rate, 0.5), rate);
    ok &= write_wav((out + "/sounds/ERRB.wav").toStdString(), tones({{196.0, 0.14}, {155.6, 0.26}}, rate, 0.5), rate);
    return ok ? 0 : 1;
}
