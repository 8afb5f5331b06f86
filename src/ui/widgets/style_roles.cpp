#include "ui/widgets/style_roles.h"

#include <QVariant>

namespace corvalt::ui {

namespace {
constexpr const char* kTintRole = "corvalt_tint_role";
constexpr const char* kAccent = "corvalt_accent";
constexpr const char* kThemedEntry = "corvalt_themed_entry";
}  // namespace

void set_tint_role(QWidget* widget, TintRole role) {
  widget->setProperty(kTintRole, static_cast<int>(role));
}

TintRole tint_role(const QWidget* widget) {
  const QVariant v = widget->property(kTintRole);
  return v.isValid() ? static_cast<TintRole>(v.toInt()) : TintRole::none;
}

void set_accent_styled(QWidget* widget) {
  widget->setProperty(kAccent, true);
}

bool accent_styled(const QWidget* widget) {
  return widget->property(kAccent).toBool();
}

void set_themed_entry(QWidget* widget) {
  widget->setProperty(kThemedEntry, true);
}

bool themed_entry(const QWidget* widget) {
  return widget->property(kThemedEntry).toBool();
}

}  // namespace corvalt::ui
