// The text a window's relay posts for each page message.
//
// One string, not an object: the engine copies a posted object field by field into this process
// and each field is read back through its own value, which cost more per page call than the gate
// and the dispatch together. The relay writes five fields, each ended by a line feed, then the
// page's body to the end of the text:
//
//   invoke key \n window label \n body length in UTF-16 units (decimal) \n document origin \n
//   document URL \n body
//
// None of the five can hold a line feed: the key is hexadecimal, labels are the shell's own, a
// serialised origin or URL never does (the relay drops the message if one did), so the first five
// line feeds end them and whatever the page wrote is all body.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/window.hpp"

namespace tarnwick::platform {

struct RelayedMessage {
    PageMessage message;  // main_frame is left to the caller, which knows the relay
    std::string label;    // the window the shell named the page's; never empty
};

// Reads the relay's text; none when it is not in that form. Only the form the relay writes is
// read: a label, and the length in plain decimal without leading zeros, so any text that is read
// back is the one text these fields make.
std::optional<RelayedMessage> read_relayed(std::string_view text);

}  // namespace tarnwick::platform
