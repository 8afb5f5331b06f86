#pragma once

#include <QString>

#include "ui/widgets/rounded_frame.h"

class QVBoxLayout;

namespace corvalt::ui {

class KitButton;
class KitLabel;

// An inset card laid over the window's content, in place of a dialog: a
// bordered frame 20 px smaller than the window each way at (10, 10), a child
// of the window itself (so it stays put while the canvas scrolls), with a
// header holding the title and a close button. Its colours are the palette's
// at the moment it is made; a later accent change leaves them alone.
class OverlayFrame : public RoundedFrame {
  Q_OBJECT
 public:
  OverlayFrame(const QString& title, QWidget* window);

  QString title() const;
  KitButton* close_button() const { return close_btn_; }

 signals:
  // The close button or Escape; the owner of the overlay closes it.
  void close_requested();

 protected:
  // Tab and Shift+Tab cycle through the overlay's own controls: the window's
  // controls behind it are covered, so the keyboard must not reach them.
  bool focusNextPrevChild(bool next) override;

  // Where the overlay's content goes, below the header; it ends with a
  // stretch, so content added with add_content stays at the top.
  void add_content(QWidget* widget, int left, int top, int right, int bottom,
                   Qt::Alignment alignment = {});

 private:
  QVBoxLayout* body_;
  KitLabel* title_label_;
  KitButton* close_btn_;
};

}  // namespace corvalt::ui
