// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// Faults a test asks of one request, written into the URL's path as a prefix
// that the server strips: /fault/<switches>/<the real path>, the switches
// separated by commas, e.g. /fault/cut=1000,once/u1001/audio/abc.mp3.
//
//   norange        ignore Range: 200 with the whole file
//   cut=K          close the connection after K body bytes
//   once           with cut or status: only the first request for this URL
//                  and Range is cut or answered that status
//   redirect=N     302 to the same path N times (storage: each time on
//                  another storage host; site: on the same host)
//   loop           302 to the very same URL, forever
//   location200    200 with a Location header to the same URL without it
//   foreigncookie  also set cookies for domains that are not the site's
//   nolength       no Content-Length (chunked)
//   status=S       answer status S (404, 500, ...) with a short page
//   rangestatus=S  answer status S to a request that asks for a Range (an
//                  expired link: the first, whole request still works)
//   rangeshift=N   answer a Range with the bytes from N after its first one
//                  (and a Content-Range that says so)
//   outage=T       with cut and once: for T milliseconds after the cut
//                  answer, every request for the URL gets 503 (the host
//                  refusing for a while, as during a network blip)
//   rate=B         at most B body bytes a second on this answer
//   delay=T        wait T milliseconds before the headers
//   gopher=P       302 to a gopher URL on 127.0.0.1 port P (a redirect out
//                  of HTTP)
//   endless        200 whatever the Range, with a Content-Range of
//                  "bytes 0-1/2", and a chunked body that repeats the file
//                  without end (a host that lies about its answer)

#include <cstddef>
#include <string>
#include <string_view>

namespace brelisko::demosite {

struct Faults {
    bool ignoreRange = false;
    std::size_t cutAfter = 0; // 0: no cut
    bool once = false;
    int redirects = 0;
    bool loop = false;
    bool location200 = false;
    bool foreignCookie = false;
    bool noLength = false;
    int status = 0;
    int rangeStatus = 0;
    std::size_t rangeShift = 0;
    int outageMs = 0;
    std::size_t rate = 0;
    int delayMs = 0;
    int gopherPort = 0;
    bool endless = false;

    bool Any() const;
    // The switches as a path prefix ("/fault/.../"), or "/" when none.
    std::string Prefix() const;
};

struct FaultedPath {
    Faults faults;
    std::string path; // the path the switches apply to
};

// Splits off the fault prefix, if any. Throws std::invalid_argument for a
// switch it does not know or a value that is not a number.
FaultedPath TakeFaults(std::string_view path);

} // namespace brelisko::demosite
