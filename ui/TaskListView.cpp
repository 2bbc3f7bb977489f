// SPDX-License-Identifier: GPL-3.0-or-later

#include "TaskListView.h"

#include "ListView.h"
#include "ProgressIndicator.h"
#include "ProgressIndicatorFigures.h"
#include "QtText.h"

#include <QPainter>
#include <QPixmap>
#include <QTimer>

namespace brelisko {
namespace {

// A control that is never shown on screen but lays out and paints as a
// shown one does.
std::unique_ptr<TProgressIndicator> Stamp()
{
    auto stamp = std::make_unique<TProgressIndicator>();
    stamp->setAttribute(Qt::WA_DontShowOnScreen);
    stamp->show();
    return stamp;
}

} // namespace

// One row's indicator: the figures its picture shows, which follow the
// rules of TProgressIndicator (a refused position changes nothing).
class TaskListView::Indicator : public TTaskIndicator {
public:
    Indicator(TaskListView& view, QTreeWidgetItem* item, int width, int height)
        : view_(view), item_(item), width_(width), height_(height)
    {
        view_.indicators_[item_] = this;
    }
    ~Indicator() override { view_.indicators_.erase(item_); }

    void SetMax(std::int32_t max) override { max_ = max; }
    void SetPosition(std::int32_t position) override
    {
        if (!PositionAccepted(position, max_, 0) || (shown_ && shownMax_ == max_ && position_ == position))
            return;
        shown_ = true;
        shownMax_ = max_;
        position_ = position;
        view_.list_.update(view_.list_.indexFromItem(item_, kPercentColumn));
        // What a screen reader reads for the bar, told when it changes.
        if (const std::int32_t percent = PositionPercent(position_, shownMax_); percent != percent_) {
            percent_ = percent;
            item_->setData(kPercentColumn, Qt::AccessibleTextRole, QStringLiteral("%1%").arg(percent));
        }
    }
    // The row's cell follows the columns by itself.
    void SetLeft(int) override { }

    // Sets the stamp to this row's picture; the blank one when no position
    // was ever accepted.
    TProgressIndicator& Picture(TProgressIndicator& stamp, TProgressIndicator& blank) const
    {
        TProgressIndicator& picture = shown_ ? stamp : blank;
        if (picture.size() != QSize(width_, height_))
            picture.resize(width_, height_);
        if (shown_) {
            stamp.SetMax(shownMax_);
            stamp.SetPosition(position_);
        }
        return picture;
    }

private:
    TaskListView& view_;
    QTreeWidgetItem* item_;
    int width_;
    int height_;
    std::int32_t max_ = 100;
    bool shown_ = false;
    std::int32_t shownMax_ = 100;
    std::int32_t position_ = 0;
    std::int32_t percent_ = -1;
};

TaskListView::TaskListView(
    ListView& list, QTimer& timer, std::function<void(const std::string&)> setStatusText)
    : list_(list), timer_(timer), setStatusText_(std::move(setStatusText)), stamp_(Stamp()), blank_(Stamp())
{
    // The indicator covers the "%" cell's text: it is not drawn beneath.
    list_.OnCustomDrawItem = [](int, QStyleOptionViewItem& option) {
        if (option.index.column() == kPercentColumn)
            option.text.clear();
    };
    list_.OnCellPainted = [this](int row, int column, QPainter& painter, const QRect& cell) {
        if (column == kPercentColumn)
            PaintIndicator(row, painter, cell);
    };
}

TaskListView::~TaskListView()
{
    list_.OnCustomDrawItem = nullptr;
    list_.OnCellPainted = nullptr;
}

void TaskListView::AddRow(const std::string& caption)
{
    const int row = list_.AddRow(caption, {"???", "???", "???", "???"}, 0);
    // The bar's cell reads as its percentage (Indicator) and says what it is.
    list_.topLevelItem(row)->setData(
        kPercentColumn, Qt::AccessibleDescriptionRole, QStringLiteral("Ход загрузки"));
}

void TaskListView::RemoveRow(int row)
{
    list_.RemoveRow(row);
}

void TaskListView::ClearRows()
{
    list_.Clear();
}

std::unique_ptr<TTaskIndicator> TaskListView::CreateIndicator(int row, int height)
{
    return std::make_unique<Indicator>(
        *this, list_.topLevelItem(row), list_.columnWidth(kPercentColumn), height);
}

void TaskListView::PaintIndicator(int row, QPainter& painter, const QRect& cell)
{
    const auto found = indicators_.find(list_.topLevelItem(row));
    if (found == indicators_.end())
        return;
    // Drawn into a picture of its own first: a widget rendered straight into
    // another widget's painter lands where that painter's device, not the
    // list, says, whenever the list is itself being rendered.
    const QPixmap picture = found->second->Picture(*stamp_, *blank_).grab();
    // Over the top of its row, as wide as it was made, cut at the cell.
    painter.save();
    painter.setClipRect(cell, Qt::IntersectClip);
    painter.drawPixmap(cell.topLeft(), picture);
    painter.restore();
}

void TaskListView::BeginUpdate()
{
    list_.BeginUpdate();
}

void TaskListView::EndUpdate()
{
    list_.EndUpdate();
}

void TaskListView::SetRowDescription(int row, const std::string& text)
{
    // On the name's cell, which a screen reader meets first in the row.
    list_.topLevelItem(row)->setData(0, Qt::AccessibleDescriptionRole, FromWindows1251(text));
}

int TaskListView::ColumnWidth(int column) const
{
    return list_.columnWidth(column);
}

void TaskListView::SetSubItem(int row, int subItem, const std::string& text)
{
    list_.SetSubItem(row, subItem, text);
}

void TaskListView::SetCaption(int row, const std::string& caption)
{
    list_.topLevelItem(row)->setText(0, FromWindows1251(caption));
}

void TaskListView::SetImageIndex(int row, int imageIndex)
{
    list_.SetImageIndex(row, imageIndex);
}

void TaskListView::SetStatusText(const std::string& text)
{
    setStatusText_(text);
}

void TaskListView::SetTimerEnabled(bool enabled)
{
    if (enabled)
        timer_.start();
    else
        timer_.stop();
}

} // namespace brelisko
