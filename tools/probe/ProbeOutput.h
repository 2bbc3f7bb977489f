// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// How brelisko-probe prints lists: one JSON object a line, the site's
// Windows-1251 text converted to UTF-8.

#include "AudioList.h"
#include "TextList.h"

namespace brelisko::probe {

// {"performers":[...],"titles":[...],"durations":[...],"addedBy":[...],"urls":[...]}
void PrintAudioList(const AudioList& list);

// {"names":[...],"ids":[...]}
void PrintNamesAndIds(const TextList& names, const TextList& ids);

} // namespace brelisko::probe
