// SPDX-License-Identifier: GPL-3.0-or-later

#include "ProbeOutput.h"

#include "Windows1251.h"

#include <nlohmann/json.hpp>

#include <iostream>

namespace brelisko::probe {
namespace {

using Json = nlohmann::ordered_json;

// Lists are converted to UTF-8 before they enter the JSON object, because dump() throws on strings
// that are not valid UTF-8. The ordered type prints keys in the order they are assigned.
Json Utf8List(const TextList& list)
{
    // Made an array explicitly so that an empty list prints as [] and not null.
    Json array = Json::array();
    for (const std::string& text : list)
        array.push_back(Windows1251ToUtf8(text));
    return array;
}

} // namespace

void PrintAudioList(const AudioList& list)
{
    Json out;
    out["performers"] = Utf8List(list.Performers);
    out["titles"] = Utf8List(list.Titles);
    out["durations"] = Utf8List(list.Durations);
    out["addedBy"] = Utf8List(list.AddedBy);
    out["urls"] = Utf8List(list.Urls);
    std::cout << out.dump() << '\n';
}

void PrintNamesAndIds(const TextList& names, const TextList& ids)
{
    Json out;
    out["names"] = Utf8List(names);
    out["ids"] = Utf8List(ids);
    std::cout << out.dump() << '\n';
}

} // namespace brelisko::probe
