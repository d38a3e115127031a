#pragma once

#include "link/link.h"

#include <memory>
#include <string>
#include <string_view>

// A kind of link that a CDeviceTarget can name.
struct SLinkKind {
    std::string_view name;
    // What the user must see to before the link opens; empty when nothing.
    std::string_view preparation;
    // What a front end adds, as it is, after the message of a link of this kind that did not open: the
    // checks that concern this kind of interface; empty when the message says all.
    std::string_view openFailedHint;
    // Opens a link to the target's address. Throws CException with the text the user sees; errors that
    // are not the link's own (a port text that is no number) pass through as their own types.
    std::unique_ptr<ILink> (*open)(const std::string& address);
};

// The kind of that name, or nullptr when there is none.
const SLinkKind* FindLinkKind(std::string_view name);
