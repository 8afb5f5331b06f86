#include "ui/notices.h"

#include <QMessageBox>
#include <QWidget>

#include "storage/storage_error.h"

namespace corvalt::ui {

void show_notice(QWidget& window, const char* name, const QString& text) {
  // One box of each kind: a failure that happens again updates the box
  // still open instead of stacking another on it.
  auto* box = window.findChild<QMessageBox*>(QString::fromLatin1(name), Qt::FindDirectChildrenOnly);
  if (box && !box->isVisible()) {
    box->setObjectName(QString());  // closed, and deleted once the event loop turns
    box = nullptr;
  }
  if (!box) {
    box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Corvalt"), text, QMessageBox::Ok,
                          &window);
    box->setObjectName(QString::fromLatin1(name));
    box->setAttribute(Qt::WA_DeleteOnClose);
  }
  box->setText(text);
  box->open();
  box->raise();
}

void show_information(QWidget& window, const char* name, const QString& text) {
  auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("Corvalt"), text,
                              QMessageBox::Ok, &window);
  box->setObjectName(QString::fromLatin1(name));
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->open();
}

void report_failed_save(QWidget& window, const std::exception& error) {
  QString text;
  if (const auto* storage = dynamic_cast<const StorageError*>(&error)) {
    text = QStringLiteral("Your settings could not be saved to\n%1\n\n%2")
               .arg(QString::fromStdString(storage->path().string()),
                    QString::fromStdString(storage->reason()));
  } else {
    text = QStringLiteral("Your settings could not be saved:\n%1")
               .arg(QString::fromUtf8(error.what()));
  }
  QMessageBox box(QMessageBox::Warning, QStringLiteral("Corvalt"), text, QMessageBox::Ok, &window);
  box.setObjectName("saveFailedBox");
  box.exec();
}

}  // namespace corvalt::ui
