#include "ui/widgets/spin_field.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "ui/widgets/kit_button.h"
#include "ui/widgets/kit_entry.h"
#include "ui/widgets/kit_theme.h"
#include "ui/widgets/style_roles.h"

namespace corvalt::ui {

SpinField::SpinField(const QString& name, int entry_width, QWidget* parent)
    : RoundedFrame(parent) {  // no fill: transparent
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(2);

  entry_ = new KitEntry(this);
  entry_->setFixedWidth(entry_width);
  entry_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  entry_->setAccessibleName(name);
  set_themed_entry(entry_);
  row->addWidget(entry_);

  auto* column = new QWidget(this);
  auto* col = new QVBoxLayout(column);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(1);
  const struct {
    const char* symbol;
    const char* verb;
    int direction;
  } arrows[] = {{"▲", "Increase ", +1}, {"▼", "Decrease ", -1}};
  for (const auto& a : arrows) {
    auto* btn = new KitButton(QString::fromUtf8(a.symbol), column);
    btn->setFixedSize(24, 16);
    btn->setFont(kit_font(10));
    btn->set_radius(4);
    btn->setAccessibleName(QString::fromUtf8(a.verb) + name.toLower());
    const int direction = a.direction;
    connect(btn, &QAbstractButton::clicked, this, [this, direction] { emit stepped(direction); });
    col->addWidget(btn);
    set_accent_styled(btn);
  }
  row->addWidget(column);

  connect(entry_, &QLineEdit::returnPressed, this, [this] {
    emit committed();
    window()->setFocus(Qt::OtherFocusReason);
  });
  connect(entry_, &KitEntry::focus_lost, this, [this] {
    // A window being hidden or torn down takes the focus away too; its
    // fields were committed by the close handler already.
    if (window()->isVisible()) emit committed();
  });
}

QString SpinField::text() const {
  return entry_->text();
}

void SpinField::set_text(const QString& text) {
  if (entry_->text() != text) entry_->setText(text);
}

}  // namespace corvalt::ui
