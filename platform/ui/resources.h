#pragma once
// Bundle resources: pictures by name, the four Roboto faces, sounds.
#include <QFont>
#include <QImage>
#include <optional>
#include <string>
#include <vector>

namespace ui::resources {

// The bundle picture `name` ("PLAY.png", "PLAY" or "SUBMENU_CHECKED"), or a null image
// when there is none. Pictures are cached.
QImage image(const std::string &name);
bool has_image(const std::string &name);
// Every bundle picture name (with its extension, when it has one).
std::vector<std::string> image_names();

// A bundle face ("Roboto-Regular", "Roboto-Italic", "Roboto-LightItalic", "Roboto-Bold")
// at `size` points (= pixels), or nullopt when the face cannot be created.
std::optional<QFont> font(const std::string &face, double size);

// A path to the bundle sound `name` ("ECPPLS", "ERRB") as a WAV file on disk, or "".
std::string sound_file(const std::string &name);

// A bundle text file (e.g. a markdown document), or nullopt.
std::optional<std::string> text_file(const std::string &name, const std::string &ext);

}  // namespace ui::resources
