// SPDX-License-Identifier: GPL-3.0-or-later

#include "Login.h"

#include "PageLines.h"
#include "TextOperations.h"
#include "Windows1251.h"

namespace brelisko {

bool SignInSucceeded(const std::string& pageText)
{
    // The page is raw bytes, so the phrase is searched for in its Windows-1251 form.
    return pageText.find(w1251<"это Вы">) != std::string::npos;
}

std::string FindSignInTicket(const std::string& page)
{
    std::string ticket;
    for (const std::string& line : SplitPageLines(page)) {
        if (!Contains(line, "id='s'"))
            continue;
        // From seven characters past "value=" (its quote skipped), up to the
        // next quote; a line without "value=" is read from its 7th character.
        const std::size_t start = Pos("value=", line) + 7;
        // In "<input id='s' value='ab12'>" Pos gives 15, start is 22 and the text from offset 21
        // is "ab12'>", which is then cut before the quote. The length test keeps substr from
        // throwing when the line stops right after "value=".
        const std::string_view from = start - 1 < line.size() ? std::string_view(line).substr(start - 1) : "";
        ticket = std::string(CutAt(from, "'"));
    }
    return ticket;
}

void TLogin::Login()
{
    const SiteSettings& settings = connection_.Settings();
    FormFields fields;
    // Renew may move waiting settings into the very object that settings refers to, so it has to
    // run before any host is read from it.
    SiteClient& client = connection_.Renew();
    client.SetRequestHeaders({
        .UserAgent
        = "Mozilla/5.0 (Windows; U; Windows NT 5.1; ru; rv:1.8.1.1) Gecko/20061204 Firefox/2.0.0.1",
        .Referer = HostUrl(settings.MainHost, "/login.php"),
        .ContentType = "application/x-www-form-urlencoded",
        .AcceptLanguage = "ru",
        .Accept = "text/html, */*",
    });
    Report("Creating HTTP location...");

    const std::string firstUrl = HostUrl(settings.MainHost, "/login.php");
    // The answer's text is dropped; what stays of this post are the cookies in client, which the
    // later posts send where they belong.
    client.Post(firstUrl, fields);
    Report("POST " + firstUrl + " HTTP/1.1");

    // EncodeFormBody splits each line at its first "=", so a password may itself hold "=".
    fields = {"email=" + Email, "pass=" + Password, "expire=", "vk="};
    const std::string loginUrl = HostUrl(settings.LoginHost, "/?act=login");
    Report("POST " + loginUrl + " HTTP/1.1");
    const std::string ticket = FindSignInTicket(client.Post(loginUrl, fields));

    fields.clear();
    Report("Get cookie string...");
    fields = {"op=slogin", "s=" + ticket, "redirect=1", "expire=0", "to="};
    Report("POST " + HostUrl(settings.MainHost, "/login.php?op=slogin&redirect=1") + " HTTP/1.1");
    // "op" and "redirect" travel in the form only; the URL has no query.
    const std::string page = client.Post(HostUrl(settings.MainHost, "/login.php"), fields);

    Report("Request done...");
    // Set last, so a post that throws leaves the previous PageText standing.
    PageText = page;
}

} // namespace brelisko
