#pragma once

#include <QStringList>
#include <functional>

#include "ui/widgets/kit_button.h"

class QMenu;

namespace corvalt::ui {

// A button showing the current value and a chevron; a click, Space, Return
// or Alt+Down opens a menu of the values. Only a user's pick runs the change
// callback. Screen readers see a combo box named by its caption (a label whose
// buddy it is, or its accessible name) with the value as its value.
class OptionMenu : public KitButton {
  Q_OBJECT
 public:
  explicit OptionMenu(QStringList values, QWidget* parent = nullptr);

  QString value() const { return value_; }
  // Shows the value without running the callback; a value outside the list
  // is shown as given.
  void set_value(const QString& value);
  void set_values(QStringList values);
  QStringList values() const { return values_; }
  void set_on_changed(std::function<void(const QString&)> on_changed);
  // The chevron part's colour and the hover colour of the whole button.
  void set_menu_colors(QColor button, QColor button_hover);
  QColor menu_button() const { return menu_button_; }
  QColor menu_button_hover() const { return menu_button_hover_; }

  // The popup menu (rebuilt by set_values), made on first use.
  QMenu* menu();

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void rebuild_menu();
  void label_entries();
  void open_menu();
  void pick(const QString& value);
  int arrow_width() const;

  QStringList values_;
  QString value_;
  std::function<void(const QString&)> on_changed_;
  QColor menu_button_;
  QColor menu_button_hover_;
  QMenu* menu_ = nullptr;
  bool built_ = false;    // the constructor has returned
  int label_width_ = -1;  // the width the entries' texts were cut to
};

}  // namespace corvalt::ui
