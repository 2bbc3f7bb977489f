// SPDX-License-Identifier: GPL-3.0-or-later

#include "SitePages.h"

#include "Windows1251.h"

namespace brelisko::demosite {
namespace {

// Pages are written here in UTF-8 and served in Windows-1251, as the site did.
std::string Page(std::string_view title, const std::string& body)
{
    std::string html;
    html += "<html>\n<head>\n";
    html += "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1251\" />\n";
    html += "<title>";
    html += title;
    html += "</title>\n</head>\n<body>\n";
    html += "<div id=\"pageHeader\"><a href=\"/\">В Контакте</a></div>\n";
    html += body;
    html += "</body>\n</html>\n";
    // The one conversion for the whole page, so title and body must both arrive as UTF-8; text
    // already in Windows-1251 has to be converted back first, as SearchPage does with its query.
    return Utf8ToWindows1251(html);
}

std::string Id(int id)
{
    return std::to_string(id);
}

} // namespace

// The form's action is a path without a host, so it posts to whichever host served the page. An
// empty note leaves out the message block altogether.
std::string SignInPage(std::string_view note)
{
    std::string body;
    if (!note.empty())
        body += "<div class=\"msg\">" + std::string(note) + "</div>\n";
    body += "<form method=\"post\" action=\"/login.php\" id=\"login\">\n"
            "<input type=\"text\" name=\"email\" />\n"
            "<input type=\"password\" name=\"pass\" />\n"
            "<input type=\"submit\" value=\"Вход\" />\n"
            "</form>\n";
    return Page("В Контакте | Вход", body);
}

std::string LoginHostPage(std::string_view site, std::string_view ticket)
{
    if (ticket.empty())
        return Page("Вход", "<div class=\"msg\">Не удается войти. Проверьте e-mail и пароль.</div>\n");
    std::string body = "<form method=\"post\" action=\"" + std::string(site) + "/login.php\" id=\"login\">\n";
    body += "<input type='hidden' name='op' value='slogin' />\n";
    body += "<input type='hidden' name='s' id='s' value='" + std::string(ticket) + "' />\n";
    body += "<input type='hidden' name='redirect' value='1' />\n";
    // The script follows the form because it runs as soon as it is parsed and must find the
    // element by then. A client that runs no script can still read the ticket from the hidden
    // field.
    body += "</form>\n<script>document.getElementById('login').submit();</script>\n";
    return Page("Вход", body);
}

// The "me" line is what sets this page apart from PersonPage, whose mark-up is otherwise the same.
std::string ProfilePage(const Person& me)
{
    return Page(me.name,
        "<div id=\"profile\">\n<h2>" + me.name + "</h2>\n<div class=\"me\">" + me.name
            + " — это Вы</div>\n</div>\n");
}

std::string PersonPage(const Person& person)
{
    return Page(person.name, "<div id=\"profile\">\n<h2>" + person.name + "</h2>\n</div>\n");
}

std::string GroupsPage(const Catalogue& catalogue, const Account& account)
{
    std::string body = "<div class=\"summary\">Вы состоите в " + std::to_string(account.groups.size())
        + " группах</div>\n<div id=\"groups\">\n";
    // The account holds positions in catalogue.groups, not group ids; the ids that appear in the
    // links come from the group itself.
    for (const int index : account.groups) {
        const Group& group = catalogue.groups[static_cast<std::size_t>(index)];
        body += "<div class=\"group\">\n";
        body += "<a id=\"groupName" + Id(group.id) + "\" href=\"/club" + Id(group.id) + "\" class=\"grp\">"
            + group.name + "</a>\n";
        body += "<div class=\"info\"><a href=\"/club" + Id(group.id) + "\">Подробнее</a></div>\n";
        body += "</div>\n";
    }
    body += "</div>\n";
    return Page("Группы", body);
}

// The friends are written as data inside a script, and the friendsList element stays empty, so a
// reader has to take them from friendsData rather than from the mark-up.
std::string FriendsPage(const Catalogue& catalogue, const Account& account)
{
    std::string body
        = "<div class=\"summary\">У Вас " + std::to_string(account.friends.size()) + " друзей</div>\n";
    body += "<script type=\"text/javascript\">\nvar friendsData = {\"list\":[";
    for (std::size_t i = 0; i < account.friends.size(); ++i) {
        const Person& person = catalogue.people.at(account.friends[i]);
        // Only entries after the first get a leading comma. A first friend with id 7 and name Anna
        // becomes [7,"Anna","p7.jpg",0].
        body += (i == 0 ? "[" : ",[") + Id(person.id) + ",\"" + person.name + "\",\"p" + Id(person.id)
            + ".jpg\",0]";
    }
    // The list is not the last member of the object: more brackets and quoted text follow it
    // before the closing brace.
    body += "],\"universities\":{\"1\":\"МГУ\",\"2\":\"СПбГУ\"}};\n</script>\n";
    body += "<div id=\"friendsList\"></div>\n";
    return Page("Друзья", body);
}

// `tracks` holds positions in catalogue.tracks, and the rows keep its order. Unlike SearchPage,
// this page writes every track, and gives the complete address of each file.
std::string OwnerAudioPage(
    const Catalogue& catalogue, const std::vector<int>& tracks, int kind, std::string_view storage)
{
    std::string body = "<div id=\"audios\">\n";
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        const Track& track = catalogue.tracks[static_cast<std::size_t>(tracks[i])];
        // Element ids count rows from 1; the track's own id appears only in the operate call.
        const std::string row = Id(static_cast<int>(i + 1));
        body += "<div class=\"audioRow\" id=\"audio" + row + "\">\n";
        body += "<b id=\"performer" + row + "\"><a href='?c[q]=" + track.performer + "'>" + track.performer
            + "</a></b> - <span id=\"title" + row + "\">" + track.title + "</span>";
        // Who added the track is shown only for a group, and after the title's span has closed, so
        // the span holds the bare title.
        if (kind == 1) {
            body += " <small>(<a href=\"/id" + Id(track.addedBy) + "\">"
                + catalogue.people.at(track.addedBy).name + "</a>)</small>";
        }
        body += "\n<div class=\"duration\">" + DurationText(track.seconds) + "</div>\n";
        body += "<img class=\"playimg\" onclick=\"return operate(" + Id(track.id) + ",'http://cs"
            + Id(track.server) + "." + std::string(storage) + "/u" + Id(track.userId) + "/audio/" + track.file
            + ".mp3'," + Id(track.seconds) + ");\" src=\"/images/play.gif\" />\n";
        body += "</div>\n";
    }
    body += "</div>\n";
    return Page("Аудиозаписи", body);
}

// `matches` is the full result, of which one page of at most 100 rows is written; the summary
// states the full count whatever the offset.
std::string SearchPage(
    const Catalogue& catalogue, std::string_view query, const std::vector<int>& matches, int offset)
{
    // The query comes in as Windows-1251 and is turned into UTF-8 here, since Page converts the
    // finished text back; without this it would be converted twice.
    std::string body = "<div class=\"searchSummary\">Найдено " + std::to_string(matches.size())
        + " аудиозаписей по запросу &laquo;" + Windows1251ToUtf8(query)
        + "&raquo;</div>\n<div id=\"results\">\n";
    const std::size_t first = static_cast<std::size_t>(std::max(offset, 0));
    // A negative offset counts as 0. With 250 matches, offset 200 writes the last 50 rows, and
    // offset 300 writes none.
    for (std::size_t i = first; i < matches.size() && i < first + 100; ++i) {
        const Track& track = catalogue.tracks[static_cast<std::size_t>(matches[i])];
        const std::string id = Id(track.id);
        body += "<div class=\"audioRow\" id=\"audio" + id + "\">\n";
        // Here the element ids use the track's id, and the name of who added it sits inside the
        // title's span, so a reader must separate it from the title.
        body += "<b id=\"performer" + id + "\">" + track.performer + "</b> - <span id=\"title" + id + "\">"
            + track.title + " <small>(<a href=\"/id" + Id(track.addedBy) + "\">"
            + catalogue.people.at(track.addedBy).name + "</a>)</small></span>\n";
        body += "<div class=\"duration\">" + DurationText(track.seconds) + "</div>\n";
        // operate gets the server, user and file name as separate arguments instead of an address,
        // so the client has to put the address together itself.
        body += "<img class=\"playimg\" onclick=\"return operate(" + id + "," + Id(track.server) + ","
            + Id(track.userId) + ",'" + track.file + "'," + Id(track.seconds)
            + ");\" src=\"/images/play.gif\" />\n";
        body += "</div>\n";
    }
    body += "</div>\n";
    return Page("Поиск аудиозаписей", body);
}

// Uses the same "msg" block as the sign-in note and the failed login, so a reader can find all
// three texts in one way.
std::string MessagePage(std::string_view title, std::string_view text)
{
    return Page(title, "<div class=\"msg\">" + std::string(text) + "</div>\n");
}

} // namespace brelisko::demosite
