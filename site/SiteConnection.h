#pragma once

// The one site connection of the program: the current SiteClient with its
// cookie store, replaced by every sign-in and used by every page request
// after it. Owned by the application; UI thread.

#include "SiteClient.h"
#include "SiteSettings.h"

#include <memory>
#include <stdexcept>

namespace brelisko {

class SiteConnection {
public:
    explicit SiteConnection(SiteSettings settings) : settings_(std::move(settings)) { }

    const SiteSettings& Settings() const { return settings_; }

    // A new client with an empty cookie store, dropping the previous one.
    SiteClient& Renew()
    {
        client_ = std::make_unique<SiteClient>();
        return *client_;
    }

    bool Exists() const { return client_ != nullptr; }

    // The client of the last sign-in; the program asks for pages only after
    // one, so its absence is a fault of the caller.
    SiteClient& Client()
    {
        if (!client_)
            throw std::logic_error("no site connection before the first sign-in");
        return *client_;
    }

private:
    SiteSettings settings_;
    std::unique_ptr<SiteClient> client_;
};

} // namespace brelisko
