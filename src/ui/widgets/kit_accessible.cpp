#include "ui/widgets/kit_accessible.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QLabel>
#include <QMetaObject>
#include <QPointer>

#include "ui/widgets/kit_button.h"
#include "ui/widgets/kit_check_box.h"
#include "ui/widgets/kit_label.h"
#include "ui/widgets/kit_radio.h"
#include "ui/widgets/option_menu.h"
#include "ui/widgets/rounded_frame.h"

namespace corvalt::ui::kit {
namespace {

// The text of a label whose buddy is `w`: the caption in front of a control.
QString caption_of(const QWidget* w) {
  const QWidget* parent = w->parentWidget();
  if (!parent) return {};
  for (const QLabel* label : parent->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
    if (label->buddy() == w) return label->text();
  return {};
}

QString plain(QString text) {
  return text.remove(QLatin1Char('&'));
}

class ButtonAccessible : public QAccessibleWidget {
 public:
  ButtonAccessible(QAbstractButton* button, QAccessible::Role role)
      : QAccessibleWidget(button, role) {}

  QAbstractButton* button() const { return static_cast<QAbstractButton*>(widget()); }
  const OptionMenu* menu() const { return qobject_cast<const OptionMenu*>(widget()); }

  QString text(QAccessible::Text t) const override {
    switch (t) {
      case QAccessible::Name: {
        if (!widget()->accessibleName().isEmpty()) return widget()->accessibleName();
        // An option menu is named by its caption; its value is what it shows.
        if (menu()) return plain(caption_of(widget()));
        return plain(button()->text());
      }
      case QAccessible::Value:
        if (const OptionMenu* m = menu()) return m->value();
        break;
      case QAccessible::Description:
        if (!widget()->accessibleDescription().isEmpty()) return widget()->accessibleDescription();
        // Read after the name and the role: "Button: combo box, left".
        if (const OptionMenu* m = menu()) return m->value();
        break;
      default:
        break;
    }
    return QAccessibleWidget::text(t);
  }

  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    if (button()->isCheckable()) {
      s.checkable = true;
      s.checked = button()->isChecked();
    }
    if (button()->isDown()) s.pressed = true;
    if (menu()) s.hasPopup = true;
    return s;
  }

  QStringList actionNames() const override {
    QStringList names;
    if (widget()->isEnabled()) {
      if (menu())
        names << showMenuAction();
      else if (button()->isCheckable())
        names << toggleAction();
      else
        names << pressAction();
    }
    return names + QAccessibleWidget::actionNames();
  }

  void doAction(const QString& name) override {
    if (name == pressAction() || name == toggleAction() || name == showMenuAction()) {
      if (!widget()->isEnabled()) return;
      // The same click as the mouse's, so the window's handler runs; queued,
      // so the assistive technology's call returns before the work is done.
      QPointer<QAbstractButton> b = button();
      QMetaObject::invokeMethod(
          b,
          [b] {
            if (b) b->click();
          },
          Qt::QueuedConnection);
      return;
    }
    QAccessibleWidget::doAction(name);
  }

  QStringList keyBindingsForAction(const QString& name) const override {
    if (name == pressAction() || name == toggleAction()) return {QStringLiteral("Space")};
    if (name == showMenuAction()) return {QStringLiteral("Alt+Down")};
    return QAccessibleWidget::keyBindingsForAction(name);
  }
};

class FrameAccessible : public QAccessibleWidget {
 public:
  FrameAccessible(QWidget* w, QAccessible::Role role) : QAccessibleWidget(w, role) {}
};

QAccessibleInterface* factory(const QString& class_name, QObject* object) {
  if (!object || !object->isWidgetType()) return nullptr;
  auto* w = static_cast<QWidget*>(object);
  if (class_name == QLatin1String("corvalt::ui::OptionMenu"))
    return new ButtonAccessible(static_cast<QAbstractButton*>(w), QAccessible::ComboBox);
  if (class_name == QLatin1String("corvalt::ui::KitRadioButton"))
    return new ButtonAccessible(static_cast<QAbstractButton*>(w), QAccessible::RadioButton);
  if (class_name == QLatin1String("corvalt::ui::KitCheckBox"))
    return new ButtonAccessible(static_cast<QAbstractButton*>(w), QAccessible::CheckBox);
  if (class_name == QLatin1String("corvalt::ui::KitButton"))
    return new ButtonAccessible(static_cast<QAbstractButton*>(w), QAccessible::Button);
  if (class_name == QLatin1String("corvalt::ui::RoundedFrame")) {
    // A titled frame (a card) groups its controls under the title; the
    // plain layout frames are only panes.
    const bool group = !w->accessibleName().isEmpty();
    return new FrameAccessible(w, group ? QAccessible::Grouping : QAccessible::Pane);
  }
  if (class_name == QLatin1String("corvalt::ui::KitLabel")) {
    const auto* label = static_cast<KitLabel*>(w);
    if (label->has_logo()) return new FrameAccessible(w, QAccessible::Graphic);
  }
  return nullptr;
}

}  // namespace

void ensure_accessible_factory() {
  static const bool installed = [] {
    QAccessible::installFactory(factory);
    return true;
  }();
  (void)installed;
}

}  // namespace corvalt::ui::kit
