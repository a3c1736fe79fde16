/*
 * Finds pictures, fonts, sounds and texts by short name among the resources built into the
 * program. Something not found is reported by a null image, an empty string or nullopt, not by an
 * exception. Decoded pictures and registered font families stay in static maps for the life of the
 * process, while sounds are copied out to disk so that callers get a real file path.
 */
#include "platform/ui/resources.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QStandardPaths>
#include <map>
#include <unistd.h>

namespace ui::resources {

namespace {

// Returns the name with its extension where one was added, so both spellings share one cache entry
// in image().
std::string picture_key(const std::string &name) {
    // "PLAY" and "PLAY.png" are one picture; names without extension may exist as such.
    if (QFile::exists(QString::fromStdString(":/pictures/" + name))) return name;
    if (QFile::exists(QString::fromStdString(":/pictures/" + name + ".png"))) return name + ".png";
    return "";
}

struct Face {
    const char *name;
    const char *file;
    bool italic;
    QFont::Weight weight;
};
constexpr Face kFaces[] = {
    {"Roboto-Regular", ":/fonts/Roboto-Regular.ttf", false, QFont::Normal},
    {"Roboto-Italic", ":/fonts/Roboto-Italic.ttf", true, QFont::Normal},
    {"Roboto-LightItalic", ":/fonts/Roboto-LightItalic.ttf", true, QFont::Light},
    {"Roboto-Bold", ":/fonts/Roboto-Bold.ttf", false, QFont::Bold},
};

// Family of each bundle face, once registered ("" when it could not be).
std::map<std::string, QString> &families() {
    static std::map<std::string, QString> m;
    return m;
}

void register_faces() {
    // Fonts need a QGuiApplication. Without one the map stays empty and a later call tries again;
    // once filled, failed faces are not retried.
    if (!families().empty() || !qobject_cast<QGuiApplication *>(QCoreApplication::instance())) return;
    for (const Face &f : kFaces) {
        int id = QFontDatabase::addApplicationFont(f.file);
        QStringList fams = id >= 0 ? QFontDatabase::applicationFontFamilies(id) : QStringList();
        families()[f.name] = fams.isEmpty() ? QString() : fams.front();
    }
}

}  // namespace

QImage image(const std::string &name) {
    static std::map<std::string, QImage> cache;
    std::string key = picture_key(name);
    if (key.empty()) return QImage();
    auto it = cache.find(key);
    if (it != cache.end()) return it->second;
    QImage img(QString::fromStdString(":/pictures/" + key));
    // Premultiplied ARGB is a format QPainter draws quickly, so the conversion is paid once per
    // picture.
    if (!img.isNull()) img = img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // A picture that could not be decoded is stored as well, as a null image.
    cache[key] = img;
    return img;
}

bool has_image(const std::string &name) { return !picture_key(name).empty(); }

std::vector<std::string> image_names() {
    std::vector<std::string> out;
    QDirIterator it(":/pictures");
    while (it.hasNext()) out.push_back(QFileInfo(it.next()).fileName().toStdString());
    // QDirIterator promises no order.
    std::sort(out.begin(), out.end());
    return out;
}

std::optional<QFont> font(const std::string &face, double size) {
    register_faces();
    auto it = families().find(face);
    // Written as !(size > 0) so that NaN is refused too.
    if (it == families().end() || it->second.isEmpty() || !(size > 0)) return std::nullopt;
    const Face *f = nullptr;
    for (const Face &k : kFaces)
        if (face == k.name) f = &k;
    // The family alone does not pick the face, so italic and weight are set from the table. `f` is
    // not null here, because the keys of families() come from kFaces.
    QFont font(it->second);
    font.setItalic(f->italic);
    font.setWeight(f->weight);
    // Whole pixels only: 12.5 becomes 13.
    font.setPixelSize(int(std::lround(size)));
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

std::string sound_file(const std::string &name) {
    QString res = QString::fromStdString(":/sounds/" + name + ".wav");
    if (!QFile::exists(res)) return "";
    QString dir = QDir::tempPath() + QString("/zelqa-sounds-%1").arg(getuid());
    QDir().mkpath(dir);
    QString path = dir + "/" + QString::fromStdString(name) + ".wav";
    QFile src(res);
    // A missing file has size 0, so it differs from any sound with data and is copied; a copy of
    // equal size is reused.
    if (QFileInfo(path).size() != src.size()) {
        // QFile::copy does not overwrite, so the old file has to go first.
        QFile::remove(path);
        if (!src.copy(path)) return "";
        // Files copied from resources come out read-only.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    }
    return path.toStdString();
}

std::optional<std::string> text_file(const std::string &name, const std::string &ext) {
    QFile f(QString::fromStdString(":/texts/" + name + "." + ext));
    // An empty file gives an empty string, distinct from nullopt for one that cannot be opened.
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    return f.readAll().toStdString();
}

}  // namespace ui::resources
