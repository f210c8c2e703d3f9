/*
 * Builds the modeless name-search dialog and places it against the main window's right edge each
 * time it is shown. On 查找 it walks the frame's tree categories in enum order, looking for a direct
 * child whose name key equals the trimmed, lower-cased query. The first match has its ancestors
 * expanded and is scrolled to the top of the tree; with no match, kFindNotFound is sent.
 */
#include "shell/find_object_dlg.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include "resources/strings.h"
#include "shell/main_frame.h"
#include "shell/object_tree.h"

namespace shell {
namespace {

QString Q(const char* utf8) { return QString::fromUtf8(utf8); }

// Below the main window's top edge, in pixels.
constexpr int kTopOffset = 50;

}  // namespace

CFindObjectDlg::CFindObjectDlg(CMainFrame& frame, QWidget* parent) : QDialog(parent), frame_(frame) {
  setObjectName("161");
  setWindowTitle(Q(resources::kFindCaption));
  // Closing the dialog deletes the object.
  setAttribute(Qt::WA_DeleteOnClose);
  nameEdit_ = new QLineEdit(this);
  nameEdit_->setObjectName("1095");
  auto* find = new QPushButton(Q(resources::kFindButton), this);
  find->setObjectName("1096");
  find->setDefault(true);
  connect(find, &QPushButton::clicked, this, &CFindObjectDlg::OnFind);
  auto* layout = new QHBoxLayout(this);
  layout->addWidget(new QLabel(Q(resources::kFindNameLabel), this));
  layout->addWidget(nameEdit_, 1);
  layout->addWidget(find);
  resize(375, 60);
}

void CFindObjectDlg::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Right edges together, 50 pixels below the main window's top edge.
  const QRect main = frame_.frameGeometry();
  // frameGeometry().right() is left plus width minus 1, hence the +1. With the main right at 1279
  // and a dialog width of 400, x is 880, so the dialog's right edge is also at 1279.
  move(main.right() - frameGeometry().width() + 1, main.top() + kTopOffset);
}

QTreeWidgetItem* CFindObjectDlg::FindInCategory(QTreeWidgetItem* category, const QString& lowerQuery) {
  for (int i = 0; i < category->childCount(); ++i) {
    QTreeWidgetItem* child = category->child(i);
    // Items whose text yields no name key are skipped; the key is compared trimmed against the
    // query, which the caller has already lower-cased.
    const std::optional<QString> name = ItemNameKey(child->text(0));
    if (name && name->trimmed() == lowerQuery) return child;
  }
  return nullptr;
}

void CFindObjectDlg::OnFind() {
  const QString query = nameEdit_->text().trimmed();
  if (query.isEmpty()) {
    frame_.SendInfo(resources::kFindEnterName);
    return;
  }
  // Lowered once here, so FindInCategory compares each item against a ready lower-case query.
  const QString lower = query.toLower();
  // Category order of the tree: 用户表, 空表, 系统表, 隐藏对象, 损坏表, 用户视图,
  // 存储过程, 触发器, 自定义函数, 自定义类型.
  for (int c = 0; c < kTreeCategoryCount; ++c) {
    QTreeWidgetItem* found = FindInCategory(frame_.categoryItem(static_cast<TreeCategory>(c)), lower);
    if (found == nullptr) continue;
    QTreeWidget* tree = frame_.objectTree();
    // Every ancestor, not just the parent, is expanded so the item is visible before scrollToItem.
    // The item itself is neither selected nor made current.
    for (QTreeWidgetItem* up = found->parent(); up != nullptr; up = up->parent()) up->setExpanded(true);
    tree->scrollToItem(found, QAbstractItemView::PositionAtTop);
    return;
  }
  frame_.SendInfo(resources::kFindNotFound);
}

}  // namespace shell
