#pragma once

#include <QString>

namespace corvalt {

// The full path of a resource file named relative to the resource base
// directory ("assets/theme.json"): the installed data directory when the
// program runs installed, else the source tree it was built from.
QString _resource_path(const QString& relative);

}  // namespace corvalt
