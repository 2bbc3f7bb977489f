// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// What the main window's tabs share for the whole run: the search with its
// last page, the ids behind the group and friend rows, the URL of every
// result row, the preview stream, the paging and the player's values.
// Created by the main window's creation handler and owned by the main
// window; UI thread.

#include "AudioOperation.h"
#include "BassStream.h"
#include "PlayerPanelLogic.h"
#include "SiteConnection.h"
#include "TextList.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace brelisko {

struct MainState : PlayerState {
    explicit MainState(SiteConnection& connection) : Connection(connection), Search(connection) { }

    SiteConnection& Connection;
    TAudioOperation Search;
    TextList GroupIds;
    TextList FriendIds;
    // Entry i is the MP3 URL of result row i.
    TextList RowUrls;
    // Creating it starts the audio output.
    TBassStream Stream;

    std::int32_t PageNumber = 0;
    std::int32_t OpenedGroupRow = -1;
    std::int32_t OpenedFriendRow = -1;
    // The chosen download folder as the file system names it; empty (the
    // current directory) until one is chosen.
    std::filesystem::path DownloadFolder;
};

} // namespace brelisko
