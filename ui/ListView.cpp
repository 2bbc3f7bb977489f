// SPDX-License-Identifier: GPL-3.0-or-later

#include "ListView.h"

#include "ImageList.h"
#include "QtText.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyledItemDelegate>

#include <algorithm>
#include <stdexcept>

namespace brelisko {
namespace {

constexpr int kImageIndexRole = Qt::UserRole;

// Lets the list's owner restyle a row before it is painted, and draws the
// grid lines when the list has them.
class RowDelegate : public QStyledItemDelegate {
public:
    RowDelegate(ListView& list, bool gridLines)
        : QStyledItemDelegate(&list), list_(list), gridLines_(gridLines)
    {
    }

    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        if (list_.OnCustomDrawItem)
            list_.OnCustomDrawItem(index.row(), *option);
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::paint(painter, option, index);
        if (list_.OnCellPainted)
            list_.OnCellPainted(index.row(), index.column(), *painter, option.rect);
        if (!gridLines_)
            return;
        painter->save();
        painter->setPen(option.palette.color(QPalette::Mid));
        painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
        painter->drawLine(option.rect.topRight(), option.rect.bottomRight());
        painter->restore();
    }

private:
    ListView& list_;
    bool gridLines_;
};

} // namespace

ListView::ListView(
    QWidget* parent, const ImageList& images, std::initializer_list<Column> columns, Options options)
    : QTreeWidget(parent), images_(images), options_(options)
{
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setItemsExpandable(false);
    setAllColumnsShowFocus(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setIconSize(QSize(16, 16));
    header()->setStretchLastSection(false);
    header()->setSectionsMovable(false);
    setItemDelegate(new RowDelegate(*this, options.gridLines));

    QStringList captions;
    for (const Column& column : columns)
        captions << column.caption;
    setColumnCount(static_cast<int>(columns.size()));
    setHeaderLabels(captions);
    int index = 0;
    for (const Column& column : columns)
        setColumnWidth(index++, column.width);
}

int ListView::AddRow(const std::string& caption, const std::vector<std::string>& subItems, int imageIndex)
{
    auto* item = new QTreeWidgetItem(this);
    item->setText(0, FromWindows1251(caption));
    for (std::size_t i = 0; i < subItems.size(); ++i)
        item->setText(static_cast<int>(i) + 1, FromWindows1251(subItems[i]));
    if (options_.checkBoxes)
        item->setCheckState(0, Qt::Unchecked);
    const int row = topLevelItemCount() - 1;
    SetImageIndex(row, imageIndex);
    return row;
}

void ListView::RemoveRow(int row)
{
    delete takeTopLevelItem(row);
}

void ListView::Clear()
{
    clear();
}

int ListView::SelectedRow() const
{
    const QList<QTreeWidgetItem*> selected = selectedItems();
    return selected.isEmpty() ? -1 : indexOfTopLevelItem(selected.front());
}

QTreeWidgetItem& ListView::Row(int row) const
{
    QTreeWidgetItem* item = topLevelItem(row);
    if (item == nullptr)
        throw std::out_of_range("List index out of bounds (" + std::to_string(row) + ")");
    return *item;
}

std::string ListView::Caption(int row) const
{
    return ToWindows1251(Row(row).text(0));
}

std::string ListView::SubItem(int row, int subItem) const
{
    return ToWindows1251(Row(row).text(subItem + 1));
}

void ListView::SetSubItem(int row, int subItem, const std::string& text)
{
    Row(row).setText(subItem + 1, FromWindows1251(text));
}

int ListView::ImageIndex(int row) const
{
    return Row(row).data(0, kImageIndexRole).toInt();
}

void ListView::SetImageIndex(int row, int imageIndex)
{
    QTreeWidgetItem& item = Row(row);
    item.setData(0, kImageIndexRole, imageIndex);
    if (options_.smallImages)
        item.setIcon(0, images_[imageIndex]);
}

void ListView::BeginUpdate()
{
    // A change of each cell would have the view look up and repaint that
    // cell; held back, the whole list is announced changed once.
    model()->blockSignals(true);
}

void ListView::EndUpdate()
{
    model()->blockSignals(false);
    if (RowCount() == 0)
        return;
    // The rows in view: the view looks up every cell of the range it is
    // told, and only these are drawn.
    const QModelIndex first = indexAt(QPoint(0, 0));
    const QModelIndex last = indexAt(QPoint(0, viewport()->height() - 1));
    const int top = first.isValid() ? first.row() : 0;
    const int bottom = last.isValid() ? last.row() : RowCount() - 1;
    Q_EMIT model()->dataChanged(model()->index(top, 0), model()->index(bottom, columnCount() - 1));
}

bool ListView::IsChecked(int row) const
{
    return Row(row).checkState(0) == Qt::Checked;
}

void ListView::SetChecked(int row, bool checked)
{
    Row(row).setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
}

void ListView::SetAllChecked(bool checked)
{
    if (!options_.checkBoxes)
        return;
    const Qt::CheckState state = checked ? Qt::Checked : Qt::Unchecked;
    int first = -1;
    int last = -1;
    {
        // Each row changes as a click on its check box changes it; a
        // change of each would have the view look the row up and a screen
        // reader be told of it, row by row.
        const QSignalBlocker held(model());
        for (int row = 0; row < RowCount(); ++row) {
            QTreeWidgetItem& item = Row(row);
            if (item.checkState(0) == state)
                continue;
            item.setCheckState(0, state);
            if (first < 0)
                first = row;
            last = row;
        }
    }
    if (first >= 0)
        Q_EMIT model()->dataChanged(model()->index(first, 0), model()->index(last, 0), {Qt::CheckStateRole});
}

void ListView::mouseDoubleClickEvent(QMouseEvent* event)
{
    QTreeWidget::mouseDoubleClickEvent(event);
    // A check box takes its clicks as clicks, however quick.
    if (OnDblClick && !OnCheckBox(event->position().toPoint()))
        OnDblClick();
}

bool ListView::OnCheckBox(QPoint point) const
{
    if (!options_.checkBoxes)
        return false;
    const QModelIndex index = indexAt(point);
    if (!index.isValid() || index.column() != 0)
        return false;
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.rect = visualRect(index);
    option.features |= QStyleOptionViewItem::HasCheckIndicator;
    return style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, this).contains(point);
}

void ListView::keyPressEvent(QKeyEvent* event)
{
    // Enter on the current row opens it as a double click does.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && OnDblClick && event->modifiers() == Qt::NoModifier) {
        if (currentItem() != nullptr && !currentItem()->isSelected())
            setCurrentItem(currentItem());
        OnDblClick();
        return;
    }
    // Shift+F10 opens the context menu as the Menu key does (the window
    // system turns that key into a context menu event of its own).
    if (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier) {
        QContextMenuEvent menu(QContextMenuEvent::Keyboard, QPoint(), QPoint(), event->modifiers());
        QCoreApplication::sendEvent(this, &menu);
        return;
    }
    QTreeWidget::keyPressEvent(event);
}

void ListView::contextMenuEvent(QContextMenuEvent* event)
{
    if (ContextMenu == nullptr) {
        QTreeWidget::contextMenuEvent(event);
        return;
    }
    QPoint at = event->globalPos();
    if (event->reason() != QContextMenuEvent::Mouse) {
        // From the keyboard: below the current row when it is in view,
        // otherwise at the top of the rows.
        const QRect rows = viewport()->rect();
        const QRect row = currentItem() != nullptr ? visualItemRect(currentItem()) : QRect();
        const QPoint below(std::clamp(row.left() + 20, 0, rows.right()), row.bottom());
        at = viewport()->mapToGlobal(row.intersects(rows) ? below : rows.topLeft());
    }
    ContextMenu->popup(at);
    event->accept();
}

} // namespace brelisko
