#pragma once

#include <QPixmap>
#include <QString>

namespace corvalt {

// The path of a resource file named relative to the resource base
// ("assets/theme.json"): the copy compiled into the program.
QString resource_path(const QString& relative);

// A PNG file decoded as such; null when it cannot be read. Qt's own loading
// tries every image format plugin on the file first, which loads them all.
QPixmap load_png(const QString& path);

}  // namespace corvalt
