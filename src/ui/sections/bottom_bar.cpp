#include "ui/sections/bottom_bar.h"

#include <QHBoxLayout>

#include "ui/widgets/kit_button.h"
#include "ui/widgets/kit_theme.h"
#include "ui/widgets/style_roles.h"

namespace corvalt::ui {

BottomBar::BottomBar(QWidget* parent) : RoundedFrame(parent) {
  setObjectName("bottom_bar");
  set_tint_role(this, TintRole::blend_frame);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(8, 8, 8, 8);
  layout->setSpacing(0);

  help_ = new KitButton("?", this);
  help_->setFixedSize(32, 28);
  help_->setFont(kit_font(13, true));
  help_->setAccessibleName("Help");
  help_->setObjectName("help_button");
  macros_ = new KitButton("Macros", this);
  macros_->setFixedSize(64, 28);
  macros_->setObjectName("macros_button");
  theme_ = new KitButton("Theme", this);
  theme_->setFixedSize(64, 28);
  theme_->setObjectName("theme_button");

  layout->addWidget(help_);
  layout->addStretch(1);
  layout->addWidget(macros_);
  layout->addSpacing(6);
  layout->addWidget(theme_);
  for (KitButton* b : {help_, macros_, theme_}) set_accent_styled(b);
  connect(help_, &QAbstractButton::clicked, this, &BottomBar::help_requested);
  connect(macros_, &QAbstractButton::clicked, this, &BottomBar::macros_requested);
  connect(theme_, &QAbstractButton::clicked, this, &BottomBar::theme_requested);
}

}  // namespace corvalt::ui
