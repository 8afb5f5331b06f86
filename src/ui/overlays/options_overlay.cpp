#include "ui/overlays/options_overlay.h"

#include <QButtonGroup>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QScreen>
#include <algorithm>
#include <climits>
#include <cstdint>
#include <iostream>
#include <utility>

#include "theme/colors.h"
#include "theme/recolor.h"
#include "ui/widgets/kit_button.h"
#include "ui/widgets/kit_check_box.h"
#include "ui/widgets/kit_entry.h"
#include "ui/widgets/kit_label.h"
#include "ui/widgets/kit_radio.h"
#include "ui/widgets/kit_theme.h"
#include "ui/widgets/option_menu.h"
#include "ui/widgets/qcolor.h"

namespace corvalt::ui {

namespace {

const char* const CLICK_TYPE_TEXTS[] = {"Single", "Double", "Triple"};
// In the order of HOTKEY_MODES.
const char* const HOTKEY_MODE_TEXTS[] = {"Toggle", "Hold to run"};

const char* action_heading(ActionKind action) {
  switch (action) {
    case ActionKind::Key:
      return "Key(s) Press";
    case ActionKind::Wiggle:
      return "Mouse Wiggle";
    case ActionKind::Macro:
      return "Macro";
    case ActionKind::Click:
      break;
  }
  return "Mouse Click";
}

// A whole number typed into a field; nothing when the text is not one.
std::optional<std::int64_t> whole_number(const QString& text) {
  bool ok = false;
  const qlonglong v = text.trimmed().toLongLong(&ok);
  if (!ok) return std::nullopt;
  return static_cast<std::int64_t>(v);
}

}  // namespace

QString speed_text(double speed) {
  return QString::number(speed) + QChar(0x00d7);
}

OptionsOverlay::OptionsOverlay(QWidget* window, Config& cfg, ActionKind action,
                               OptionsAvailable available)
    : OverlayFrame("Options", window), cfg_(cfg), action_(action) {
  setObjectName("options_overlay");
  const Rgb accent = cfg.accent();
  const auto [fill, hover] = glass_colors(accent);
  const QColor a = qcolor(accent), f = qcolor(fill), h = qcolor(hover);
  const QColor accent_hover = qcolor(darken(accent, 0.78));
  const QColor border = qcolor(corvalt::palette().border);

  auto* heading = new KitLabel(action_heading(action), this);
  heading->setObjectName("options_heading");
  heading->setFont(kit_font(0, true));
  add_content(heading, 20, 0, 0, 6, Qt::AlignLeft);

  auto style_menu = [&](OptionMenu* m) {
    m->set_colors(f, f);
    m->set_menu_colors(h, f);
    m->setFixedWidth(110);
  };

  if (action == ActionKind::Click) {
    QStringList types;
    for (const char* t : CLICK_TYPE_TEXTS) types << t;
    click_type_ = new OptionMenu(types, this);
    click_type_->setObjectName("click_type");
    click_type_->setAccessibleName("Click type");
    style_menu(click_type_);
    click_type_->set_value(CLICK_TYPE_TEXTS[static_cast<int>(cfg_.click_type) - 1]);
    click_type_->set_on_changed([this](const QString& value) {
      for (ClickType t : CLICK_TYPES)
        if (value == CLICK_TYPE_TEXTS[static_cast<int>(t) - 1]) cfg_.click_type = t;
    });
    add_row("Click type:", click_type_);

    auto* position = new QWidget(this);
    auto* prow = new QHBoxLayout(position);
    prow->setContentsMargins(0, 0, 0, 0);
    prow->setSpacing(12);
    auto* group = new QButtonGroup(position);
    under_pointer_ = new KitRadioButton("Under pointer", position);
    under_pointer_->setObjectName("position_pointer");
    fixed_point_ = new KitRadioButton("Fixed point", position);
    fixed_point_->setObjectName("position_fixed");
    for (KitRadioButton* r : {under_pointer_, fixed_point_}) {
      r->set_accent(a, accent_hover);
      r->set_border_color(border);
      group->addButton(r);
      prow->addWidget(r);
    }
    (cfg_.click_at_point ? fixed_point_ : under_pointer_)->setChecked(true);
    connect(under_pointer_, &QAbstractButton::toggled, this, [this](bool on) {
      cfg_.click_at_point = !on;
      show_point();
    });
    add_row("Position:", position, 80);

    auto* point = new QWidget(this);
    auto* xy = new QHBoxLayout(point);
    xy->setContentsMargins(0, 0, 0, 0);
    xy->setSpacing(6);
    x_ = make_entry("point_x", "Fixed point X", 64);
    y_ = make_entry("point_y", "Fixed point Y", 64);
    for (auto [entry, text] : {std::pair{x_, "X:"}, std::pair{y_, "Y:"}}) {
      auto* label = new KitLabel(text, point);
      label->setBuddy(entry);
      if (entry == y_) xy->addSpacing(6);
      xy->addWidget(label);
      xy->addWidget(entry);
    }
    pick_ = new KitButton("Pick point", point);
    pick_->setObjectName("pick_point");
    pick_->setAccessibleDescription(
        "Your next left click anywhere on the screen sets the point and goes to no other "
        "window. Escape cancels.");
    pick_->setFixedWidth(84);
    pick_->set_style(f, h, a, 1);
    xy->addSpacing(6);
    xy->addWidget(pick_);
    for (KitEntry* e : {x_, y_}) {
      connect(e, &QLineEdit::returnPressed, this, [this] { commit_point(); });
      connect(e, &KitEntry::focus_lost, this, [this] { commit_point(); });
    }
    connect(pick_, &QAbstractButton::clicked, this, &OptionsOverlay::pick_point_requested);
    add_content(point, 20, 4, 0, 0, Qt::AlignLeft);
    show_point();
    if (!available.pick_point) {
      pick_->setEnabled(false);
      add_reason(pick_, "pick_reason",
                 "Pick point is not available in this session: a Wayland window cannot hold "
                 "the pointer to catch a click in other windows. Type the point instead.");
    }

    hold_ = make_entry("hold_ms", "Hold, milliseconds", 64);
    hold_->setText(QString::number(cfg_.hold_ms));
    connect(hold_, &QLineEdit::returnPressed, this, [this] { commit_hold(); });
    connect(hold_, &KitEntry::focus_lost, this, [this] { commit_hold(); });
  }
  if (action == ActionKind::Click || action == ActionKind::Key) {
    bool& until_stopped =
        action == ActionKind::Click ? cfg_.hold_until_stopped_click : cfg_.hold_until_stopped_key;
    auto* hold = new QWidget(this);
    auto* hrow = new QHBoxLayout(hold);
    hrow->setContentsMargins(0, 0, 0, 0);
    hrow->setSpacing(10);
    if (hold_) hrow->addWidget(hold_);
    hold_until_stopped_ = new KitCheckBox("until stopped", hold);
    hold_until_stopped_->setObjectName("hold_until_stopped");
    hold_until_stopped_->setAccessibleName("Hold until stopped");
    hold_until_stopped_->setAccessibleDescription(
        "One press at the start, released when the run stops.");
    hold_until_stopped_->set_accent(a, accent_hover);
    hold_until_stopped_->set_border_color(border);
    hold_until_stopped_->setChecked(until_stopped);
    hrow->addWidget(hold_until_stopped_);
    hold->setFocusProxy(hold_ ? static_cast<QWidget*>(hold_) : hold_until_stopped_);
    // A press held until the stop has no length of its own to type.
    auto show_hold = [this](bool on) {
      if (hold_) hold_->setEnabled(!on);
    };
    show_hold(until_stopped);
    connect(hold_until_stopped_, &QAbstractButton::toggled, this,
            [&until_stopped, show_hold](bool on) {
              until_stopped = on;
              show_hold(on);
            });
    add_row(hold_ ? "Hold (ms):" : "Hold:", hold);
  }

  if (action != ActionKind::Macro) {
    offset_ = make_entry("random_offset_ms", "Random offset, plus or minus milliseconds", 64);
    offset_->setText(QString::number(cfg_.random_offset_ms));
    offset_->setAccessibleDescription(
        "Each wait is the interval plus or minus up to this many milliseconds, at most the "
        "interval. 0 waits exactly.");
    connect(offset_, &QLineEdit::returnPressed, this, [this] { commit_offset(); });
    connect(offset_, &KitEntry::focus_lost, this, [this] { commit_offset(); });
    add_row(QStringLiteral("Random offset \u00b1 (ms):"), offset_);
  } else {
    QStringList speeds;
    for (double s : PLAYBACK_SPEEDS) speeds << speed_text(s);
    speed_ = new OptionMenu(speeds, this);
    speed_->setObjectName("playback_speed");
    speed_->setAccessibleName("Playback speed");
    style_menu(speed_);
    speed_->set_value(speed_text(cfg_.playback_speed));
    speed_->set_on_changed([this](const QString& value) {
      for (double s : PLAYBACK_SPEEDS)
        if (value == speed_text(s)) cfg_.playback_speed = s;
    });
    add_row("Playback speed:", speed_);
  }

  hotkey_mode_ = new OptionMenu({HOTKEY_MODE_TEXTS[0], HOTKEY_MODE_TEXTS[1]}, this);
  hotkey_mode_->setObjectName("hotkey_mode");
  hotkey_mode_->setAccessibleName("Hotkey mode");
  hotkey_mode_->setAccessibleDescription(
      "Toggle: each press of the hotkey starts or stops. Hold to run: runs while the hotkey is "
      "held down.");
  style_menu(hotkey_mode_);
  hotkey_mode_->set_value(HOTKEY_MODE_TEXTS[static_cast<int>(cfg_.hotkey_mode)]);
  hotkey_mode_->set_on_changed([this](const QString& value) {
    for (HotkeyMode m : HOTKEY_MODES)
      if (value == HOTKEY_MODE_TEXTS[static_cast<int>(m)]) cfg_.hotkey_mode = m;
  });
  add_row("Hotkey mode:", hotkey_mode_);

  safety_ = new KitCheckBox("Stop when I move the mouse", this);
  safety_->setObjectName("safety_stop");
  safety_->set_accent(a, accent_hover);
  safety_->set_border_color(border);
  safety_->setChecked(cfg_.safety_stop && available.safety_stop);
  connect(safety_, &QAbstractButton::toggled, this, [this](bool on) { cfg_.safety_stop = on; });
  add_content(safety_, 20, 10, 0, 0, Qt::AlignLeft);
  if (!available.safety_stop) {
    safety_->setEnabled(false);
    add_reason(safety_, "safety_reason",
               "Not available in this session: it cannot tell your pointer moves from the "
               "program's.");
  }

  status_ = new KitLabel(QString(), this);
  status_->setObjectName("options_status");
  status_->setFont(kit_font(11));
  status_->setWordWrap(true);
  status_->setFixedWidth(340);
  status_->hide();
  add_content(status_, 20, 8, 20, 0, Qt::AlignLeft);
}

void OptionsOverlay::add_row(const QString& label, QWidget* field, int label_width) {
  auto* row = new QWidget(this);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* text = new KitLabel(label, row);
  text->setFixedWidth(label_width);
  text->setBuddy(field);
  field->setParent(row);
  layout->addWidget(text);
  layout->addWidget(field);
  layout->addStretch(1);
  add_content(row, 20, 6, 20, 0);
}

void OptionsOverlay::add_reason(QWidget* option, const char* object_name, const QString& why) {
  option->setAccessibleDescription(why);
  auto* reason = new KitLabel(why, this);
  reason->setObjectName(object_name);
  reason->setFont(kit_font(11));
  reason->setWordWrap(true);
  reason->setFixedWidth(340);
  add_content(reason, 20, 2, 20, 0, Qt::AlignLeft);
}

KitEntry* OptionsOverlay::make_entry(const char* object_name, const QString& accessible_name,
                                     int width) {
  auto* entry = new KitEntry(this);
  entry->setObjectName(object_name);
  entry->setAccessibleName(accessible_name);
  entry->setFixedWidth(width);
  entry->set_fill(qcolor(corvalt::palette().entry_fill));
  return entry;
}

void OptionsOverlay::commit_hold() {
  if (auto v = whole_number(hold_->text()))
    cfg_.hold_ms = std::clamp<std::int64_t>(*v, 0, MAX_HOLD_MS);
  hold_->setText(QString::number(cfg_.hold_ms));
}

void OptionsOverlay::commit_offset() {
  if (auto v = whole_number(offset_->text()))
    cfg_.random_offset_ms = std::clamp<std::int64_t>(*v, 0, MAX_RANDOM_OFFSET_MS);
  offset_->setText(QString::number(cfg_.random_offset_ms));
}

void OptionsOverlay::commit_point() {
  const auto x = whole_number(x_->text());
  const auto y = whole_number(y_->text());
  if (x && y && (*x != cfg_.click_point_x || *y != cfg_.click_point_y)) {
    if (*x >= INT32_MIN && *x <= INT32_MAX && *y >= INT32_MIN && *y <= INT32_MAX) {
      set_point({static_cast<int>(*x), static_cast<int>(*y)});
      return;
    }
    show_status(QStringLiteral("%1, %2 is outside every screen; the point stays %3, %4.")
                    .arg(x_->text().trimmed(), y_->text().trimmed())
                    .arg(cfg_.click_point_x)
                    .arg(cfg_.click_point_y));
  }
  show_point();
}

bool OptionsOverlay::set_point(Point p) {
  if (!on_some_screen(p)) {
    show_status(QStringLiteral("%1, %2 is outside every screen; the point stays %3, %4.")
                    .arg(p.x)
                    .arg(p.y)
                    .arg(cfg_.click_point_x)
                    .arg(cfg_.click_point_y));
    show_point();
    return false;
  }
  cfg_.click_point_x = p.x;
  cfg_.click_point_y = p.y;
  cfg_.click_at_point = true;
  if (fixed_point_) fixed_point_->setChecked(true);
  show_status(QStringLiteral("Clicks go to %1, %2.").arg(p.x).arg(p.y));
  show_point();
  return true;
}

void OptionsOverlay::show_point() {
  if (!x_) return;
  x_->setText(QString::number(cfg_.click_point_x));
  y_->setText(QString::number(cfg_.click_point_y));
  // Under the pointer the point is not used: its fields cannot be edited.
  for (KitEntry* e : {x_, y_}) e->setEnabled(cfg_.click_at_point);
}

void OptionsOverlay::show_status(const QString& text) {
  status_->setText(text);
  status_->setAccessibleName(text);
  status_->setVisible(!text.isEmpty());
}

QString OptionsOverlay::status() const {
  return status_->text();
}

bool OptionsOverlay::on_some_screen(Point p) {
  // Screen pixels, as the input service counts them: each screen's
  // geometry scaled by its device pixel ratio.
  for (QScreen* screen : QGuiApplication::screens()) {
    const QRect g = screen->geometry();
    const double r = screen->devicePixelRatio();
    const QRect native(static_cast<int>(g.x() * r), static_cast<int>(g.y() * r),
                       static_cast<int>(g.width() * r), static_cast<int>(g.height() * r));
    if (native.contains(p.x, p.y)) return true;
  }
  return false;
}

void OptionsOverlay::fall_back_off_screen_point(Config& cfg) {
  const Config defaults;
  if (cfg.click_point_x == defaults.click_point_x && cfg.click_point_y == defaults.click_point_y)
    return;
  const auto fits = [](std::int64_t x, std::int64_t y) {
    return x >= INT_MIN && x <= INT_MAX && y >= INT_MIN && y <= INT_MAX &&
           on_some_screen(Point{static_cast<int>(x), static_cast<int>(y)});
  };
  if (fits(cfg.click_point_x, cfg.click_point_y)) return;
  // A point that no screen shows would click at the nearest edge, as a typed
  // one is refused: it falls back as a bad value in the file does. The
  // coordinate that lies off every screen is named; both when each alone
  // would do.
  const bool x_bad = !fits(cfg.click_point_x, defaults.click_point_y);
  const bool y_bad = !fits(defaults.click_point_x, cfg.click_point_y);
  for (const auto& [bad, name] :
       {std::pair{x_bad || !y_bad, "click_point_x"}, std::pair{y_bad || !x_bad, "click_point_y"}})
    if (bad)
      std::cerr << "Corvalt: the setting \"" << name
                << "\" lies outside every screen; its default is used" << std::endl;
  cfg.click_point_x = defaults.click_point_x;
  cfg.click_point_y = defaults.click_point_y;
  cfg.click_at_point = defaults.click_at_point;
}

}  // namespace corvalt::ui
