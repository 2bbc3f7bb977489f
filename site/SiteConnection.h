// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// The one site connection of the program: the current SiteClient with its
// cookie store, replaced by every sign-in and used by every page request
// after it. Every client it makes gets the limits of the settings and the
// connection's request runner. Owned by the application; UI thread.

#include "SiteClient.h"
#include "SiteSettings.h"

#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

namespace brelisko {

class SiteConnection {
public:
    explicit SiteConnection(SiteSettings settings) : settings_(std::move(settings)) { }

    const SiteSettings& Settings() const { return settings_; }

    // Settings read anew: they act at once before the first sign-in, and
    // from the next sign-in after it, so that the pages of one sign-in all
    // come from the hosts it signed in to.
    void SetSettings(SiteSettings settings)
    {
        if (client_)
            next_ = std::move(settings);
        else
            settings_ = std::move(settings);
    }

    // How the requests of this and of every later client are carried out.
    void SetRequestRunner(RequestRunner runner)
    {
        runner_ = std::move(runner);
        if (client_)
            client_->SetRunner(runner_);
    }

    // A new client with an empty cookie store, dropping the previous one.
    SiteClient& Renew()
    {
        if (next_) {
            settings_ = std::move(*next_);
            next_.reset();
        }
        client_ = std::make_unique<SiteClient>();
        client_->SetLimits({.connect = settings_.ConnectTimeout,
            .stall = settings_.StallTimeout,
            .total = settings_.RequestTimeout,
            .maxPage = settings_.MaxPageMiB << 20});
        client_->SetRunner(runner_);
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
    std::optional<SiteSettings> next_;
    RequestRunner runner_;
    std::unique_ptr<SiteClient> client_;
};

} // namespace brelisko
