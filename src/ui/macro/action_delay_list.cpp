#include "ui/macro/action_delay_list.h"

#include <QApplication>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QStyledItemDelegate>
#include <utility>

#include "ui/macro/macro_events.h"
#include "ui/widgets/kit_entry.h"
#include "ui/widgets/kit_focus.h"
#include "ui/widgets/kit_label.h"
#include "ui/widgets/kit_theme.h"
#include "ui/widgets/scroll_frame.h"
#include "ui/widgets/style_roles.h"

namespace corvalt::macro {

// ---------------------------------------------------------------- the rows

ActionDelayModel::ActionDelayModel(std::function<std::int64_t()> action_delay_ms, QObject* parent)
    : QAbstractListModel(parent), action_delay_ms_(std::move(action_delay_ms)) {}

ActionDelayModel::~ActionDelayModel() {
  release_events(std::move(rows_.events));
}

void ActionDelayModel::set_rows(ActionDelayRows rows) {
  beginResetModel();
  std::swap(rows_, rows);
  release_events(std::move(rows.events));
  endResetModel();
}

void ActionDelayModel::clear() {
  set_rows({});
}

int ActionDelayModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.rows.size());
}

QString ActionDelayModel::label(int row) const {
  const ActionDelayRows::Row& r = rows_.rows[static_cast<std::size_t>(row)];
  return rows_.bases[static_cast<qsizetype>(r.base)] + " #" + QString::number(r.number);
}

QString ActionDelayModel::field_text(int row) const {
  const std::int64_t own = event(row).fast_delay_ms();
  return QString::number(own >= 0 ? own : action_delay_ms_());
}

QVariant ActionDelayModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  switch (role) {
    case Qt::DisplayRole:
      return label(index.row());
    case Qt::EditRole:
      return field_text(index.row());
    case Qt::AccessibleTextRole:
      return label(index.row()) + " delay in milliseconds: " + field_text(index.row());
    default:
      return {};
  }
}

bool ActionDelayModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid() || index.row() >= rowCount() || role != Qt::EditRole) return false;
  EventRecord& e = event(index.row());
  e.set_fast_delay_ms(committed_fast_delay(value.toString().toStdString(), e, action_delay_ms_()));
  emit dataChanged(index, index);
  return true;
}

Qt::ItemFlags ActionDelayModel::flags(const QModelIndex& index) const {
  return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable
                         : Qt::NoItemFlags;
}

// ---------------------------------------------------------------- painting and editing

// Paints every row from one hidden row of real widgets (label, field, "ms"),
// so a painted row looks exactly as a row of widgets did, and gives the row
// being edited a real entry over its painted field.
class ActionDelayDelegate : public QStyledItemDelegate {
 public:
  explicit ActionDelayDelegate(ActionDelayList* list) : QStyledItemDelegate(list), list_(list) {
    stamp_ = new QWidget(list);
    stamp_->hide();
    auto* layout = new QHBoxLayout(stamp_);
    layout->setContentsMargins(4, 1, 4, 1);
    layout->setSpacing(0);
    name_ = new ui::KitLabel({}, stamp_);
    name_->setFixedWidth(160);
    name_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    layout->addWidget(name_);
    field_ = new ui::KitEntry(stamp_);
    field_->setFixedWidth(90);
    field_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // A retheme reaches the painted fields through this one.
    ui::set_themed_entry(field_);
    layout->addSpacing(4);
    layout->addWidget(field_);
    layout->addSpacing(4);
    layout->addWidget(new ui::KitLabel("ms", stamp_));
    layout->addStretch(1);
    row_height_ = layout->sizeHint().height();
  }

  int row_height() const { return row_height_; }

  // The field's place in a row at `row`.
  QRect field_rect(const QRect& row) const {
    fit(row.width());
    return field_->geometry().translated(row.topLeft());
  }

  ui::KitEntry* open_field() const { return open_; }
  const ui::KitEntry& stamp_field() const { return *field_; }

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
    return {option.rect.width(), row_height_};
  }

  void paint(QPainter* p, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    const auto& rows = static_cast<const ActionDelayModel&>(*index.model());
    name_->setText(rows.label(index.row()));
    field_->setText(rows.field_text(index.row()));
    fit(option.rect.width());
    p->save();
    p->translate(option.rect.topLeft());
    stamp_->render(p, {}, {}, QWidget::DrawChildren);
    p->restore();
  }

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&,
                        const QModelIndex& index) const override {
    auto* editor = new ui::KitEntry(parent);
    editor->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    editor->setAccessibleName(
        static_cast<const ActionDelayModel&>(*index.model()).label(index.row()) +
        " delay in milliseconds");
    ui::set_themed_entry(editor);
    editor->set_fill(field_->fill());
    editor->set_border_color(field_->border_color());
    editor->set_text_color(field_->text_color());
    open_ = editor;
    open_row_ = index;
    return editor;
  }

  void setEditorData(QWidget* editor, const QModelIndex& index) const override {
    auto* entry = static_cast<ui::KitEntry*>(editor);
    const QString text = index.data(Qt::EditRole).toString();
    if (entry->text() != text) entry->setText(text);
  }

  void setModelData(QWidget* editor, QAbstractItemModel* model,
                    const QModelIndex& index) const override {
    model->setData(index, static_cast<ui::KitEntry*>(editor)->text(), Qt::EditRole);
  }

  void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                            const QModelIndex&) const override {
    editor->setGeometry(field_rect(option.rect));
  }

 protected:
  bool eventFilter(QObject* object, QEvent* event) override {
    auto* editor = qobject_cast<ui::KitEntry*>(object);
    if (!editor || event->type() != QEvent::KeyPress)
      return QStyledItemDelegate::eventFilter(object, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    switch (key->key()) {
      case Qt::Key_Return:
      case Qt::Key_Enter:
        // Commits, then the window takes the focus; losing it closes the field.
        emit commitData(editor);
        if (QWidget* w = editor->window()) w->setFocus(Qt::OtherFocusReason);
        return true;
      case Qt::Key_Up:
      case Qt::Key_Down: {
        const int row = open_row_.isValid() ? open_row_.row() : -1;
        emit commitData(editor);
        emit closeEditor(editor, NoHint);
        const int next = row + (key->key() == Qt::Key_Up ? -1 : 1);
        if (row >= 0 && next >= 0 && next < list_->row_count()) list_->edit_row(next);
        return true;
      }
      case Qt::Key_Tab:
      case Qt::Key_Backtab: {
        // One stop for the whole list: Tab goes on to the next control, not
        // through every row.
        emit commitData(editor);
        emit closeEditor(editor, NoHint);
        list_->leave(key->key() == Qt::Key_Tab);
        return true;
      }
      default:
        return QStyledItemDelegate::eventFilter(object, event);
    }
  }

 private:
  void fit(int width) const {
    if (stamp_->width() == width) return;
    stamp_->resize(width, row_height_);
    stamp_->layout()->activate();
  }

  ActionDelayList* list_;
  QWidget* stamp_;
  ui::KitLabel* name_;
  ui::KitEntry* field_;
  int row_height_ = 0;
  mutable QPointer<ui::KitEntry> open_;
  mutable QPersistentModelIndex open_row_;
};

// ---------------------------------------------------------------- the list

ActionDelayList::ActionDelayList(std::function<std::int64_t()> action_delay_ms, QWidget* parent)
    : QListView(parent),
      model_(new ActionDelayModel(std::move(action_delay_ms), this)),
      delegate_(new ActionDelayDelegate(this)) {
  setObjectName("action_delay_list");
  setAccessibleName("Per-action delays");
  setFixedHeight(120);
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setVerticalScrollBar(new ui::KitScrollBar(this));
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  setUniformItemSizes(true);
  setSelectionMode(QAbstractItemView::NoSelection);
  setEditTriggers(QAbstractItemView::AnyKeyPressed | QAbstractItemView::EditKeyPressed);
  setItemDelegate(delegate_);
  setModel(model_);
  QPalette pal = viewport()->palette();
  pal.setColor(QPalette::Base, ui::kit_theme().menu_fill);
  pal.setColor(QPalette::Window, ui::kit_theme().menu_fill);
  viewport()->setPalette(pal);
  viewport()->setAutoFillBackground(true);
}

void ActionDelayList::rebuild(ActionDelayRows rows) {
  if (ui::KitEntry* open = open_field()) commitData(open);
  model_->set_rows(std::move(rows));
  scrollToTop();
}

void ActionDelayList::clear() {
  if (ui::KitEntry* open = open_field()) commitData(open);
  model_->clear();
}

int ActionDelayList::row_count() const {
  return model_->rowCount();
}

QStringList ActionDelayList::labels() const {
  QStringList out;
  for (int i = 0; i < model_->rowCount(); ++i) out << model_->label(i);
  return out;
}

QString ActionDelayList::field_text(int row) const {
  return model_->field_text(row);
}

ui::KitEntry* ActionDelayList::edit_row(int row) {
  const QModelIndex index = model_->index(row);
  if (!index.isValid()) return nullptr;
  scrollTo(index);
  setCurrentIndex(index);
  edit(index);
  return open_field();
}

ui::KitEntry* ActionDelayList::open_field() const {
  ui::KitEntry* open = delegate_->open_field();
  return open && open->isVisible() ? open : nullptr;
}

QRect ActionDelayList::field_rect(const QRect& row) const {
  return delegate_->field_rect(row);
}

void ActionDelayList::leave(bool forward) {
  focusNextPrevChild(forward);
}

void ActionDelayList::keyPressEvent(QKeyEvent* event) {
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
      state() != EditingState && currentIndex().isValid()) {
    edit(currentIndex());
    return;
  }
  QListView::keyPressEvent(event);
}

void ActionDelayList::mousePressEvent(QMouseEvent* event) {
  QListView::mousePressEvent(event);
  const QModelIndex index = indexAt(event->position().toPoint());
  if (index.isValid() && event->button() == Qt::LeftButton) edit(index);
}

void ActionDelayList::paintEvent(QPaintEvent* event) {
  QListView::paintEvent(event);
  // The keyboard's place in the list: the current row's field, ringed as a
  // focused entry is.
  if (!hasFocus() || !keyboard_focus_ || !currentIndex().isValid()) return;
  const QRect row = visualRect(currentIndex());
  if (!row.intersects(viewport()->rect())) return;
  QPainter p(viewport());
  p.setRenderHint(QPainter::Antialiasing, true);
  const ui::KitEntry& f = delegate_->stamp_field();
  ui::kit::paint_focus_ring(p, QRectF(field_rect(row)), f.radius(), f.border_width());
}

void ActionDelayList::focusInEvent(QFocusEvent* event) {
  if (const auto keyboard = ui::kit::keyboard_focus_reason(event->reason()))
    keyboard_focus_ = *keyboard;
  if (!currentIndex().isValid() && model_->rowCount() > 0)
    selectionModel()->setCurrentIndex(model_->index(0), QItemSelectionModel::NoUpdate);
  QListView::focusInEvent(event);
  viewport()->update();
}

void ActionDelayList::focusOutEvent(QFocusEvent* event) {
  QListView::focusOutEvent(event);
  viewport()->update();
}

void ActionDelayList::updateGeometries() {
  QListView::updateGeometries();
  // The wheel moves the list by the same 20 px as the window's other lists.
  verticalScrollBar()->setSingleStep(20);
}

}  // namespace corvalt::macro
