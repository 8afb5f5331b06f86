#include "ui/app.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <exception>
#include <iostream>

#include "theme/colors.h"
#include "theme/mesh.h"
#include "theme/recolor.h"
#include "ui/field_rules.h"
#include "ui/hotkey_bridge.h"
#include "ui/macro/macro_panel.h"
#include "ui/resources.h"
#include "ui/run_controller.h"
#include "ui/synthetic_input_filter.h"
#include "ui/widgets/kit_button.h"
#include "ui/widgets/kit_check_box.h"
#include "ui/widgets/kit_entry.h"
#include "ui/widgets/kit_label.h"
#include "ui/widgets/kit_radio.h"
#include "ui/widgets/kit_theme.h"
#include "ui/widgets/option_menu.h"
#include "ui/widgets/rounded_frame.h"
#include "ui/widgets/scroll_frame.h"

namespace corvalt {

namespace {

QColor qcolor(const std::string& color) {
  return QColor(QString::fromStdString(color));
}

// The palette roles (QWidget::palette() hides the free function in App).
const Palette& roles() {
  return corvalt::palette();
}

ui::CornerColors corner_colors(const std::array<std::string, 4>& c) {
  return {qcolor(c[0]), qcolor(c[1]), qcolor(c[2]), qcolor(c[3])};
}

std::string lower_text(const QString& text) {
  return text.toLower().toStdString();
}

std::string text_of(const QLineEdit* entry) {
  return entry ? entry->text().toStdString() : std::string();
}

// The toolkit's dark appearance: what Qt itself draws (menus, tool tips, the
// scrollbar) gets dark roles; the kit paints everything else itself.
void apply_dark_appearance() {
  QPalette pal;
  const QColor window(0x2b, 0x2b, 0x2b), base(0x1d, 0x1e, 0x1e), text(0xdc, 0xe4, 0xee);
  pal.setColor(QPalette::Window, window);
  pal.setColor(QPalette::WindowText, text);
  pal.setColor(QPalette::Base, base);
  pal.setColor(QPalette::AlternateBase, window);
  pal.setColor(QPalette::Text, text);
  pal.setColor(QPalette::Button, QColor(0x3a, 0x3a, 0x3a));
  pal.setColor(QPalette::ButtonText, text);
  pal.setColor(QPalette::ToolTipBase, window);
  pal.setColor(QPalette::ToolTipText, text);
  pal.setColor(QPalette::PlaceholderText, QColor(0x9e, 0x9e, 0x9e));
  pal.setColor(QPalette::Highlight, QColor(0x1f, 0x6a, 0xa5));
  pal.setColor(QPalette::HighlightedText, Qt::white);
  pal.setColor(QPalette::Disabled, QPalette::Text, QColor(0x70, 0x70, 0x70));
  pal.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x70, 0x70, 0x70));
  pal.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x70, 0x70, 0x70));
  QApplication::setPalette(pal);
}

}  // namespace

// ---------------------------------------------------------------- Canvas

Canvas::Canvas(QWidget* parent) : QWidget(parent) {}

void Canvas::set_background(const QColor& color) {
  background_ = color;
  QPalette pal = palette();
  pal.setColor(QPalette::Window, color);
  setPalette(pal);
  update();
}

void Canvas::set_backdrop(const QImage& image) {
  backdrop_ = image;
  update();
}

void Canvas::paintEvent(QPaintEvent* event) {
  QPainter p(this);
  p.fillRect(event->rect(), background_);
  if (!backdrop_.isNull()) p.drawImage(QPoint(0, 0), backdrop_);
}

// ---------------------------------------------------------------- App

App::App(std::shared_ptr<InputService> input, QWidget* parent)
    : QWidget(parent),  // 1. the top-level window
      input_(std::move(input)),
      _cfg(load_config()),                                 // 2. settings
      run_(std::make_unique<ui::RunController>(*input_)),  // 3 and 6: runner and recorder
      _action(&run_->runner()),
      _hk(std::make_unique<HotkeyListener>(*input_)),  // 4. hotkey listener
      hk_bridge_(std::make_unique<ui::HotkeyBridge>(*_hk)),
      _recorder(&run_->recorder()) {
  if (_hk->listening_error())
    std::cerr << "Corvalt: global hotkeys are unavailable: " << *_hk->listening_error()
              << std::endl;
  // 5-7: the registries, the overlay references and the macro state start
  // empty as members.

  apply_dark_appearance();                                  // 8
  ui::load_kit_theme(_resource_path("assets/theme.json"));  // 9
  _recolor_theme(_cfg.accent_color);  // 10: everything below uses the recoloured palette

  setWindowTitle("Corvalt");  // 11
  {                           // 12
    QPalette pal = palette();
    pal.setColor(QPalette::Window, qcolor(roles().BG));
    setPalette(pal);
    setAutoFillBackground(true);
  }
  resize(WIDTH, 500);        // 13
  setFixedSize(WIDTH, 500);  // 14
  // 15: closeEvent calls _on_close.

  _build();                                          // 16
  _apply_accent(_cfg.accent_color);                  // 17
  _hk->set_hotkey(hotkey(), [this] { _toggle(); });  // 18
  qApp->installEventFilter(this);                    // 19: _on_click_defocus on every left press
  _fit_window();                                     // 20: also builds the backdrop
  _retint_glass_cards();                             // 21
  _retint_blend_frames();
  _retint_bg_only();
  _scroll_watch_tick();
}

App::~App() {
  if (qApp) qApp->removeEventFilter(this);
  // No listener callback and no run may reach the window once it starts to
  // go: stop the listener first (it calls _toggle and the capture
  // receivers), then the runner.
  if (macro_panel_) macro_panel_->abandon_recording();
  if (_hk) _hk->stop();
  if (_action) _action->stop();
}

std::vector<std::string> App::key_to_press() const {
  std::lock_guard lock(cfg_keys_mutex_);
  return _cfg.key_to_press;
}

std::vector<std::string> App::hotkey() const {
  std::lock_guard lock(cfg_keys_mutex_);
  return _cfg.hotkey;
}

// ---------------------------------------------------------------- run control

void App::_toggle() {
  // Any thread. A post to an object that is destroyed before it runs is
  // dropped by Qt.
  QMetaObject::invokeMethod(
      this, [this] { _do_toggle(); }, Qt::QueuedConnection);
}

void App::_do_toggle() {
  setFocus(Qt::OtherFocusReason);
  _entry_committed();
  _count_committed();
  _duration_committed();

  if (_action_var == "macro") {
    _toggle_macro();
    return;
  }
  if (_action->running()) {
    _action->stop();
    _set_stopped_ui();
    return;
  }

  _cfg.action_type = _action_var;
  if (_mouse_btn_var) _cfg.mouse_button = _mouse_btn_var->value().toStdString();
  if (_wiggle_shape_var) _cfg.wiggle_shape = lower_text(_wiggle_shape_var->value());
  const auto [count, duration] = _repeat_policy();

  const std::uint64_t run = ++run_seq_;
  QPointer<App> self(this);
  // Runs on the worker: only posts. The QPointer is read on the UI thread,
  // so a notice that arrives after the window is gone does nothing.
  auto on_done = [self, run] {
    QMetaObject::invokeMethod(
        qApp,
        [self, run] {
          if (self && self->run_seq_ == run && !self->_action->running()) self->_set_stopped_ui();
        },
        Qt::QueuedConnection);
  };
  _action->start(_cfg.action_type, _cfg.mouse_button, key_to_press(), _cfg.interval_ms, count,
                 std::move(on_done), _cfg.wiggle_shape, duration);

  _toggle_btn->setText("Stop");
  _toggle_btn->set_colors(QColor(RED), QColor(RED_HOVER));
}

std::pair<std::optional<std::int64_t>, std::optional<std::int64_t>> App::_repeat_policy() {
  _cfg.repeat_mode = _repeat_var;
  std::optional<std::int64_t> count;
  std::optional<std::int64_t> duration;
  if (_cfg.repeat_mode == "fixed") {
    const auto typed = parse_integer(text_of(_count_entry));
    count = typed ? std::max<std::int64_t>(*typed, 1) : _cfg.repeat_count;
    _cfg.repeat_count = *count;
  } else if (_cfg.repeat_mode == "timed") {
    duration = _cfg.repeat_duration_ms;
  }
  return {count, duration};
}

void App::_toggle_macro() {
  // Only a playback's start reads the repeat choice.
  macro_panel_->toggle([this] {
    const auto [count, duration] = _repeat_policy();
    return macro::MacroPanel::RepeatPolicy{count, duration};
  });
}

void App::_show_run_state() {
  switch (run_->state()) {
    case ui::RunController::State::recording:
      _toggle_btn->setText("Stop Recording");
      break;
    case ui::RunController::State::running:
      _toggle_btn->setText("Stop");
      break;
    case ui::RunController::State::stopped:
      return _set_stopped_ui();
  }
  // The red pair; the border stays the accent's.
  _toggle_btn->set_colors(QColor(RED), QColor(RED_HOVER));
}

void App::_set_stopped_ui() {
  const std::string accent = _cfg.accent_color;
  const auto [fill, hover] = _glass_colors(accent);
  const bool record = _action_var == "macro" && !(macro_panel_ && macro_panel_->has_events());
  _toggle_btn->setText(record ? "Record" : "Start");
  _toggle_btn->set_style(qcolor(fill), qcolor(hover), qcolor(accent), 1);
}

void App::closeEvent(QCloseEvent* event) {
  if (!closed_) {
    closed_ = true;
    _on_close();
  }
  event->accept();
}

void App::_on_close() {
  if (macro_panel_) {
    macro_panel_->abandon_recording();  // 1
    macro_panel_->commit_fields();      // 2
  }
  _entry_committed();

  _cfg.action_type = _action_var;  // 3
  _save_action_interval(_cfg.action_type);

  if (_mouse_btn_var) _cfg.mouse_button = _mouse_btn_var->value().toStdString();  // 4
  if (_wiggle_shape_var) _cfg.wiggle_shape = lower_text(_wiggle_shape_var->value());
  _cfg.repeat_mode = _repeat_var;

  if (_cfg.repeat_mode == "fixed") {  // 5
    if (const auto typed = parse_integer(text_of(_count_entry)))
      _cfg.repeat_count = std::max<std::int64_t>(*typed, 1);
  }
  if (const auto typed = parse_number(text_of(_duration_entry))) {  // 6
    const std::string unit = _dur_unit_var ? _dur_unit_var->value().toStdString() : "sec";
    if (const auto ms = _dur_display_to_ms(*typed, unit)) _cfg.repeat_duration_ms = *ms;
  }

  try {  // 7
    Config snapshot;
    {
      std::lock_guard lock(cfg_keys_mutex_);  // a capture may be storing keys
      snapshot = _cfg;
    }
    save_config(snapshot);
  } catch (const std::exception& e) {
    std::cerr << "Corvalt: could not save settings: " << e.what() << std::endl;
  }

  _action->stop();  // 8
  _hk->stop();
  // 9: the close event is accepted; the window is hidden and its owner
  // destroys it once the event loop returns.
}

// ---------------------------------------------------------------- layout

void App::_build() {
  _canvas = new QScrollArea(this);
  _canvas->setFrameShape(QFrame::NoFrame);
  _canvas->setLineWidth(0);
  _canvas->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  _canvas->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  _canvas->setWidgetResizable(false);
  _canvas->setFocusPolicy(Qt::NoFocus);
  _canvas_content = new Canvas;
  _canvas_content->set_background(qcolor(roles().BG));
  _canvas->setWidget(_canvas_content);
  {
    QPalette pal = _canvas->viewport()->palette();
    pal.setColor(QPalette::Window, qcolor(roles().BG));
    _canvas->viewport()->setPalette(pal);
    _canvas->viewport()->setAutoFillBackground(true);
  }
  // The scroll area's own vertical bar is the scrollbar: linked both ways by
  // construction, hidden until a fit asks for it.
  _canvas->setVerticalScrollBar(new ui::KitScrollBar);
  _scrollbar = _canvas->verticalScrollBar();
  _scrollbar->setSingleStep(1);
  // Wheel events go to _on_mousewheel, so Qt's own step never applies.
  _canvas->viewport()->installEventFilter(this);
  _scrollbar->installEventFilter(this);
  _sync_canvas_geometry();

  auto add = [this](QWidget* w, int above, int below) {
    w->setParent(_canvas_content);
    w->move(SIDE_PAD, 0);
    _sections.push_back({w, above, below});
  };
  add(_build_header(_canvas_content), 14, 4);
  add(_build_toggle_btn(_canvas_content), 5, 5);
  add(_build_action_section(_canvas_content), 4, 4);
  add(_build_interval_section(_canvas_content), 4, 4);
  add(_build_repeat_section(_canvas_content), 4, 4);
  add(_build_hotkey_section(_canvas_content), 4, 4);
  add(_build_bottom_bar(_canvas_content), 4, 20);
}

int App::_canvas_width() const {
  const int w = _canvas ? _canvas->viewport()->width() : 0;
  return w > 0 ? w : WIDTH;
}

void App::_set_item_widths(int canvas_width) {
  const int w = std::max(1, canvas_width - 2 * SIDE_PAD);
  for (const Section& s : _sections) s.widget->setFixedWidth(w);
}

int App::_relayout() {
  int y = 0;
  for (std::size_t i = 0; i < _sections.size(); ++i) {
    const Section& s = _sections[i];
    y += i == 0 ? s.gap_above : _sections[i - 1].gap_below + s.gap_above;
    if (QLayout* l = s.widget->layout()) l->activate();
    int h = s.widget->sizeHint().height();
    if (s.widget->hasHeightForWidth()) h = std::max(h, s.widget->heightForWidth(s.widget->width()));
    h = std::clamp(h, s.widget->minimumHeight(), s.widget->maximumHeight());
    s.widget->setGeometry(SIDE_PAD, y, s.widget->width(), h);
    y += h;
  }
  if (!_sections.empty()) y += _sections.back().gap_below;
  _content_height = y;
  _update_scroll_region();
  return y;
}

void App::_update_scroll_region() {
  if (!_canvas) return;
  const int visible = _canvas->viewport()->height();
  _canvas_content->resize(_canvas_width(), std::max(_content_height, visible));
}

void App::_sync_canvas_geometry() {
  if (!_canvas) return;
  _canvas->setGeometry(rect());
  if (!_canvas->isVisible()) {
    // A hidden scroll area lays out its viewport and bar only when it gets
    // its resize event, which Qt holds back until it is shown; the fit needs
    // the narrowed viewport now.
    QResizeEvent ev(_canvas->size(), _canvas->size());
    QCoreApplication::sendEvent(_canvas, &ev);
  }
}

void App::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!shown_) {
    shown_ = true;
    // The window itself holds the focus at first, not the first entry,
    // which Qt would pick when the window becomes active.
    setFocus(Qt::OtherFocusReason);
  }
}

void App::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  _sync_canvas_geometry();
  _update_scroll_region();
}

void App::_fit_window() {
  _set_item_widths(_canvas_width());
  const int first = _relayout();
  // The scrollbar is decided on the first height only.
  _canvas->setVerticalScrollBarPolicy(first > MAX_H ? Qt::ScrollBarAlwaysOn
                                                    : Qt::ScrollBarAlwaysOff);
  _sync_canvas_geometry();
  _set_item_widths(_canvas_width());
  const int content = _relayout();
  setFixedSize(WIDTH, std::min(std::max(MIN_H, content), MAX_H));
  _sync_canvas_geometry();
  _update_scroll_region();
  _refresh_mesh_background();
}

void App::_on_mousewheel(int angle_delta_y) {
  if (_scrollbar->maximum() <= _scrollbar->minimum()) return;  // all of it is visible
  // 120 per notch, 20 px a notch; truncated toward zero.
  const int units = static_cast<int>(-(angle_delta_y / 120.0) * 20.0);
  _scrollbar->setValue(_scrollbar->value() + units);
}

void App::_on_mousewheel_linux(int button) {
  if (_scrollbar->maximum() <= _scrollbar->minimum()) return;
  _scrollbar->setValue(_scrollbar->value() + (button == 4 ? -20 : 20));
}

void App::_on_click_defocus(QWidget* target) {
  for (QWidget* w = target; w; w = w->parentWidget())
    if (qobject_cast<QLineEdit*>(w)) return;  // the click goes into a field
  if (qobject_cast<QLineEdit*>(QApplication::focusWidget())) setFocus(Qt::MouseFocusReason);
}

bool App::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Wheel && (watched == _canvas->viewport() || watched == _scrollbar)) {
    _on_mousewheel(static_cast<QWheelEvent*>(event)->angleDelta().y());
    return true;
  }
  if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType()) {
    auto* me = static_cast<QMouseEvent*>(event);
    auto* w = static_cast<QWidget*>(watched);
    if (me->button() == Qt::LeftButton && w->window() == this) {
      // An ignored press travels up to the parents; handle it once, at the
      // widget that was pressed.
      const bool propagated = last_press_widget_ && me->timestamp() == last_press_ts_ &&
                              w->isAncestorOf(last_press_widget_);
      if (!propagated) {
        last_press_widget_ = w;
        last_press_ts_ = me->timestamp();
        _on_click_defocus(w);
      }
    }
  }
  return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------- sections

QWidget* App::_build_header(QWidget* parent) {
  auto* frame = new ui::RoundedFrame(parent);
  _blend_frames.emplace_back(frame);
  auto* layout = new QHBoxLayout(frame);
  layout->setContentsMargins(20, 10, 20, 10);
  auto* label = new ui::KitLabel(QString(), frame);
  const QString light = _resource_path("assets/logoLight.png");
  const QString dark = _resource_path("assets/logoDark.png");
  QPixmap light_px, dark_px;
  if (QFileInfo::exists(light) && QFileInfo::exists(dark) && light_px.load(light) &&
      dark_px.load(dark)) {
    label->set_logo(light_px, dark_px, QSize(350, 45));
  } else {
    label->setText("Corvalt");
    label->setFont(ui::kit_font(17, true));
  }
  label->setAlignment(Qt::AlignCenter);
  layout->addWidget(label, 0, Qt::AlignCenter);
  return frame;
}

ui::KitButton* App::_build_toggle_btn(QWidget* parent) {
  auto* btn = new ui::KitButton("Start", parent);
  btn->setFixedHeight(42);
  btn->setFont(ui::kit_font(15, true));
  const std::string accent = _cfg.accent_color;
  const auto [fill, hover] = _glass_colors(accent);
  btn->set_style(qcolor(fill), qcolor(hover), qcolor(accent), 1);
  connect(btn, &QAbstractButton::clicked, this, [this] { _toggle(); });
  // A run clicking where the pointer rests, or a playback whose recorded
  // clicks hit the button, must not toggle it: pointer input from the XTEST
  // devices is kept from the window while anything runs.
  synthetic_filter_ = std::make_unique<ui::SyntheticInputFilter>();
  synthetic_filter_->drop_synthetic_pointer_input(
      [this] { return run_->running() || run_->recording(); });
  _toggle_btn = btn;
  _bg_only_widgets.emplace_back(btn);
  return btn;
}

QWidget* App::_build_bottom_bar(QWidget* parent) {
  auto* frame = new ui::RoundedFrame(parent);
  _blend_frames.emplace_back(frame);
  auto* layout = new QHBoxLayout(frame);
  layout->setContentsMargins(8, 8, 8, 8);
  layout->setSpacing(0);

  _help_btn = new ui::KitButton("?", frame);
  _help_btn->setFixedSize(32, 28);
  _help_btn->setFont(ui::kit_font(13, true));
  _help_btn->setAccessibleName("Help");
  _macros_btn = new ui::KitButton("Macros", frame);
  _macros_btn->setFixedSize(64, 28);
  _theme_btn = new ui::KitButton("Theme", frame);
  _theme_btn->setFixedSize(64, 28);

  layout->addWidget(_help_btn);
  layout->addStretch(1);
  layout->addWidget(_macros_btn);
  layout->addSpacing(6);
  layout->addWidget(_theme_btn);
  for (ui::KitButton* b : {_help_btn, _macros_btn, _theme_btn}) _accent_btns.emplace_back(b);
  return frame;
}

// ---------------------------------------------------------------- accent and tint

void App::_apply_accent(const std::string& accent) {
  const auto [fill, hover] = _glass_colors(accent);
  const QColor a = qcolor(accent), f = qcolor(fill), h = qcolor(hover);
  const QColor accent_hover = qcolor(_darken(accent, 0.78));
  for (const auto& b : _accent_btns)
    if (b) b->set_style(f, h, a, 1);
  for (const auto& r : _accent_radios)
    if (r) {
      r->set_accent(a, accent_hover);
      r->set_border_color(qcolor(roles().BORDER));
    }
  for (const auto& c : _accent_checks)
    if (c) {
      c->set_accent(a, accent_hover);
      c->set_border_color(qcolor(roles().BORDER));
    }
  for (const auto& m : _accent_menus)
    if (m) {
      m->set_colors(f, f);
      m->set_menu_colors(h, f);
    }
  if (_toggle_btn && !_action->running() && !(macro_panel_ && macro_panel_->recording()))
    _toggle_btn->set_style(f, h, a, 1);
}

std::string App::_scroll_tint(double fraction) {
  const Palette& p = roles();
  fraction = std::clamp(fraction, 0.0, 1.0);
  if (fraction <= 0.5) return _blend(p.CARD_FILL, p.TINT_TOP, (0.5 - fraction) / 0.5 * 0.3);
  return _blend(p.CARD_FILL, p.TINT_BOTTOM, (fraction - 0.5) / 0.5 * 0.3);
}

// The backdrop image lies at the content origin and scrolls with the
// sections, so the band behind a widget is the one at its content position,
// whatever the scroll offset. (Measuring from the top of the visible area and
// then subtracting the offset would sample twice the offset above the
// widget, and its colours would drift while the content is scrolled.)
int App::_content_top(const QWidget* widget) const {
  return widget->mapTo(_canvas_content, QPoint(0, 0)).y();
}

bool App::_pass_ready() const {
  // Before the window is laid out there is nothing to sample for.
  return _canvas && _canvas_content && _canvas->viewport()->height() > 1;
}

void App::_retint_glass_cards() {
  if (!_pass_ready()) return;
  ++card_passes_;
  const int visible = _canvas->viewport()->height();
  const int scroll = _scrollbar->value();
  const QColor border = qcolor(roles().BORDER);
  for (const auto& card : _glass_cards) {
    if (!card) continue;
    const int top = _content_top(card);
    const int bottom = top + card->height();
    if (const auto sample = _sample_bg_band(_bg_image, top, bottom)) {
      card->set_fill(qcolor(_blend(*sample, CREAM, 0.16)));
      card->set_backdrop(qcolor(*sample));
    } else {
      // No backdrop image: the tint follows the card's place in the visible
      // area.
      const double fraction = (top - scroll + card->height() / 2.0) / visible;
      const QColor tint = qcolor(_scroll_tint(fraction));
      card->set_fill(tint);
      card->set_backdrop(tint);
    }
    card->set_border(border, card->border_width());
    if (const auto corners = _corner_colors(card, top, bottom))
      card->set_corner_backdrops(corner_colors(*corners));
  }
}

void App::_retint_blend_frames() {
  if (!_pass_ready()) return;
  for (const auto& frame : _blend_frames) {
    if (!frame) continue;
    const int top = _content_top(frame);
    const int bottom = top + frame->height();
    const auto sample = _sample_bg_band(_bg_image, top, bottom);
    if (!sample) continue;
    frame->set_fill(qcolor(*sample));
    frame->set_backdrop(qcolor(*sample));
    if (const auto corners = _corner_colors(frame, top, bottom))
      frame->set_corner_backdrops(corner_colors(*corners));
  }
}

void App::_retint_bg_only() {
  if (!_pass_ready()) return;
  for (const auto& w : _bg_only_widgets) {
    auto* button = qobject_cast<ui::KitButton*>(w.data());
    if (!button) continue;
    const int top = _content_top(button);
    const int bottom = top + button->height();
    const auto sample = _sample_bg_band(_bg_image, top, bottom);
    if (!sample) continue;
    // Only what shows around the rounded corners: the fill, hover and border
    // stay the accent's or the running red.
    button->set_backdrop(qcolor(*sample));
    if (const auto corners = _corner_colors(button, top, bottom))
      button->set_corner_backdrops(corner_colors(*corners));
  }
}

std::optional<std::array<std::string, 4>> App::_corner_colors(const QWidget* widget, int top,
                                                              int bottom) const {
  if (_bg_image.isNull() || !_canvas_content) return std::nullopt;
  constexpr int margin = 8;
  const int left = widget->mapTo(_canvas_content, QPoint(0, 0)).x();
  const int right = left + widget->width();
  const auto tl = _sample_bg_point(_bg_image, left + margin, top + margin);
  const auto tr = _sample_bg_point(_bg_image, right - margin, top + margin);
  const auto br = _sample_bg_point(_bg_image, right - margin, bottom - margin);
  const auto bl = _sample_bg_point(_bg_image, left + margin, bottom - margin);
  if (!tl || !tr || !br || !bl) return std::nullopt;
  return std::array<std::string, 4>{*tl, *tr, *br, *bl};
}

void App::_refresh_mesh_background() {
  if (!_canvas || !_canvas_content) return;
  const int w = _canvas_width();
  const int h = std::max(1, _content_height > 0 ? _content_height : _canvas->viewport()->height());
  const QSize size(w, h);
  if (_mesh_size == size) return;
  _mesh_size = size;
  _bg_image = _build_mesh_image(w, h);
  _canvas_content->set_backdrop(_bg_image);
}

std::pair<double, double> App::_visible_fractions() const {
  const int visible = _canvas->viewport()->height();
  const double total = std::max(1, std::max(_canvas_content->height(), visible));
  const int top = _scrollbar->value();
  return {top / total, std::min(1.0, (top + visible) / total)};
}

void App::_scroll_watch_tick() {
  if (!_canvas || !_canvas_content) return;  // the window is going: no further tick
  const auto pair = _visible_fractions();
  if (_last_scroll_pos != pair) {
    _last_scroll_pos = pair;
    _retint_glass_cards();
    _retint_blend_frames();
    _retint_bg_only();
  }
  // On the window, so the watch ends with it.
  QTimer::singleShot(150, this, [this] { _scroll_watch_tick(); });
}

QString _mono_font_family() {
#if defined(Q_OS_MACOS)
  return "Menlo";
#elif defined(Q_OS_WIN)
  return "Consolas";
#else
  return "monospace";
#endif
}

}  // namespace corvalt
