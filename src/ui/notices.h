#pragma once

#include <QString>
#include <exception>

class QWidget;

namespace corvalt::ui {

// Failures that lose work or ignore an action are said in the window: a
// desktop user never reads standard error.

// A box over `window` that does not hold it up, one per `name`: shown again
// with the new text while the last one is still open.
void show_notice(QWidget& window, const char* name, const QString& text);
// A box over `window` that does not hold it up and gives information, a new
// one each time.
void show_information(QWidget& window, const char* name, const QString& text);
// A modal box with the settings path and the reason a save at close failed.
void report_failed_save(QWidget& window, const std::exception& error);

}  // namespace corvalt::ui
