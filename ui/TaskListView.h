// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// The download task list's view of the downloads tab: the rows of lvTasks,
// a progress indicator over each row's "%" cell, status panel 0 and Timer1.
// The indicators are painted by the list itself, each in its own row's cell,
// so that they scroll, clip and hide with their rows however long the list
// is; each picture is that of a TProgressIndicator showing the row's
// figures. Owned by the downloads tab (or a benchmark); the list it draws
// on must outlive it. UI thread.

#include "Tasks.h"

#include <QPersistentModelIndex>

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

class QPainter;
class QRect;
class QTimer;
class QTreeWidgetItem;

namespace brelisko {

class ListView;
class TProgressIndicator;

class TaskListView : public TTasksView {
public:
    // The list's "%" column.
    static constexpr int kPercentColumn = 3;

    TaskListView(ListView& list, QTimer& timer, std::function<void(const std::string&)> setStatusText);
    ~TaskListView() override;

    void AddRow(const std::string& caption) override;
    void RemoveRow(int row) override;
    void ClearRows() override;
    std::unique_ptr<TTaskIndicator> CreateIndicator(int row, int height) override;
    int ColumnWidth(int column) const override;
    void SetSubItem(int row, int subItem, const std::string& text) override;
    void SetImageIndex(int row, int imageIndex) override;
    void SetStatusText(const std::string& text) override;
    void SetTimerEnabled(bool enabled) override;
    void BeginUpdate() override;
    void EndUpdate() override;
    void SetRowDescription(int row, const std::string& text) override;
    void SetCaption(int row, const std::string& caption) override;

private:
    class Indicator;
    void PaintIndicator(int row, QPainter& painter, const QRect& cell);

    ListView& list_;
    QTimer& timer_;
    std::function<void(const std::string&)> setStatusText_;
    std::unordered_map<const QTreeWidgetItem*, const Indicator*> indicators_;
    // Never shown: set to a row's figures and painted into its cell. The
    // blank one never takes a position, as a new indicator.
    std::unique_ptr<TProgressIndicator> stamp_;
    std::unique_ptr<TProgressIndicator> blank_;
};

} // namespace brelisko
