// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// The program's one way of showing an error: the error box with the error's
// text (a closing full stop where it needs one), the title "Brelisko", an
// error icon and OK. Every event handler runs through Guarded, so an error
// ends the handler where it arose and never unwinds through the toolkit;
// the event loop then goes on. UI thread.

#include <exception>
#include <string>
#include <utility>

namespace brelisko {

// The box's text for an exception: its message (Windows-1251) with the full
// stop rule applied. The box shows a TaskFileError's message, which names a
// path as the file system does, as the UTF-8 it is.
std::string ErrorText(std::exception_ptr error);

// Shows nothing for RequestCancelled: a request the user gave up.
void ShowErrorBox(std::exception_ptr error);

// `handler` wrapped so that whatever it throws goes to the error box.
template <class Handler> auto Guarded(Handler handler)
{
    return [handler = std::move(handler)] {
        try {
            handler();
        } catch (...) {
            ShowErrorBox(std::current_exception());
        }
    };
}

} // namespace brelisko
