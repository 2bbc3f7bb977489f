// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// The main window signed in to the demo site, listing the results of a
// search for "a": the rows the player's tests play.

#include "ListView.h"
#include "PlayerPanel.h"
#include "ProgramFixture.h"
#include "SearchTab.h"

#include <QLineEdit>
#include <QTest>

#include <string>

namespace brelisko::testing {

class ResultsWindow : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        SignInAsDemo();
        search_ = main_->TabSheet1;
        panel_ = search_->player_panel;
        rows_ = search_->lvAudio;
        search_->search_edit->setText(QStringLiteral("a"));
        QTest::keyClick(search_->search_edit, Qt::Key_Return);
        ASSERT_GT(rows_->RowCount(), 10);
    }

    MainState& State() { return main_->State(); }

    // A result row whose track is the demo file of that duration ("3:01").
    int RowLasting(const std::string& duration, int skip = 0)
    {
        for (int row = 0; row < rows_->RowCount(); ++row) {
            if (rows_->SubItem(row, 1) == duration && skip-- == 0)
                return row;
        }
        ADD_FAILURE() << "no row lasts " << duration;
        return 0;
    }

    // -1 selects none.
    void Select(int row)
    {
        if (row < 0)
            rows_->clearSelection();
        else
            rows_->setCurrentItem(rows_->topLevelItem(row));
    }

    SearchTab* search_ = nullptr;
    PlayerPanel* panel_ = nullptr;
    ListView* rows_ = nullptr;
};

} // namespace brelisko::testing
