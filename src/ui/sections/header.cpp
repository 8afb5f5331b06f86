#include "ui/sections/header.h"

#include <QFileInfo>
#include <QHBoxLayout>

#include "ui/resources.h"
#include "ui/widgets/kit_label.h"
#include "ui/widgets/kit_theme.h"
#include "ui/widgets/style_roles.h"

namespace corvalt::ui {

Header::Header(QWidget* parent) : RoundedFrame(parent) {
  setObjectName("header");
  set_tint_role(this, TintRole::blend_frame);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(20, 10, 20, 10);
  auto* label = new KitLabel(QString(), this);
  const QString light = resource_path("assets/logoLight.png");
  const QString dark = resource_path("assets/logoDark.png");
  // The dark variant is the one shown: decoding the other as well costs a
  // quarter of a megabyte at start-up for nothing. The light one stands in
  // only if the dark one cannot be read.
  const QSize shown(350, 45);
  const bool logo = QFileInfo::exists(light) && QFileInfo::exists(dark) &&
                    (label->set_logo_file(dark, shown) || label->set_logo_file(light, shown));
  if (!logo) {
    label->setText("Corvalt");
    label->setFont(kit_font(17, true));
  }
  label->setAlignment(Qt::AlignCenter);
  label->setAccessibleName("Corvalt");
  layout->addWidget(label, 0, Qt::AlignCenter);
}

}  // namespace corvalt::ui
