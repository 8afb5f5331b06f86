#pragma once

#include <QString>

namespace corvalt {

// The path of a resource file named relative to the resource base
// ("assets/theme.json"): the copy compiled into the program.
QString resource_path(const QString& relative);

}  // namespace corvalt
