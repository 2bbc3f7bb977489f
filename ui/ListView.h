// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// A list in report view as the windows use it: fixed columns, rows of a
// caption and sub-item texts (Windows-1251, converted here), an image index
// per row, optional check boxes and grid lines, a hook that may change how a
// row is drawn, a double-click event wherever the list is clicked, and an
// optional context menu (right click, the Menu key or Shift+F10). Owned by
// its parent widget; UI thread.

#include <QStyleOptionViewItem>
#include <QTreeWidget>

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

class QMenu;

namespace brelisko {

class ImageList;

class ListView : public QTreeWidget {
public:
    struct Column {
        QString caption;
        int width;
    };
    struct Options {
        bool checkBoxes = false;
        bool gridLines = false;
        // Row images shown left of the caption. Without them a row still
        // keeps its image index.
        bool smallImages = false;
    };

    ListView(
        QWidget* parent, const ImageList& images, std::initializer_list<Column> columns, Options options);

    // Appends a row and returns its index.
    int AddRow(const std::string& caption, const std::vector<std::string>& subItems, int imageIndex);
    void RemoveRow(int row);
    void Clear();
    int RowCount() const { return topLevelItemCount(); }
    // The selected row, -1 when none is.
    int SelectedRow() const;
    std::string Caption(int row) const;
    std::string SubItem(int row, int subItem) const;
    void SetSubItem(int row, int subItem, const std::string& text);
    int ImageIndex(int row) const;
    void SetImageIndex(int row, int imageIndex);
    // Between the two, changes of rows are shown once, by EndUpdate.
    void BeginUpdate();
    void EndUpdate();
    bool IsChecked(int row) const;
    void SetChecked(int row, bool checked);
    // Ticks or unticks every row, each as its own check box does (a list
    // without check boxes is left alone). The view and a screen reader are
    // told once, of the rows that changed, not row by row; the list's
    // itemChanged signal is not sent for each row.
    void SetAllChecked(bool checked);

    // Called for every cell of a row about to be drawn; may set a bold font
    // or a background on the option.
    std::function<void(int row, QStyleOptionViewItem& option)> OnCustomDrawItem;
    // Called after a cell has been drawn, to draw over it within its rect.
    std::function<void(int row, int column, QPainter& painter, const QRect& cell)> OnCellPainted;
    // A double click anywhere but on a check box, and Enter.
    std::function<void()> OnDblClick;
    // Shown by a right click where it was clicked, and by the Menu key or
    // Shift+F10 below the current row; none by default. Not owned.
    QMenu* ContextMenu = nullptr;

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    QTreeWidgetItem& Row(int row) const;
    // Whether `point` of the viewport lies on a row's check box.
    bool OnCheckBox(QPoint point) const;

    const ImageList& images_;
    Options options_;
};

} // namespace brelisko
