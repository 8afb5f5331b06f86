#pragma once

#include <QPixmap>
#include <QSize>
#include <QString>

namespace corvalt {

// The path of a resource file named relative to the resource base
// ("assets/theme.json"): the copy compiled into the program.
QString resource_path(const QString& relative);

// A PNG file decoded as such; null when it cannot be read. Qt's own loading
// tries every image format plugin on the file first, which loads them all.
QPixmap load_png(const QString& path);

// The picture of a compiled-in PNG as the build sampled it for `size` on a
// screen of pixel ratio 1 ("assets/logoDark.png" for 350 x 45 is
// "assets/logoDark-350x45.argb"); null when the build made no such sample.
QPixmap load_sampled_png(const QString& path, QSize size);

}  // namespace corvalt
