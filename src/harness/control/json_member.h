// Looking up a member of a JSON value the controlled program sent: its replies and state documents are
// outside data, so a value that should be an object may be anything, and every lookup answers "absent"
// rather than throwing.
#pragma once

#include <string_view>

#include "devctrl/protocol.h"

namespace harness::control {

// The member of an object; none when the value is no object or lacks it.
const devctrl::Json* member(const devctrl::Json& object, std::string_view name);

// The same as a value: null when the value is no object or lacks the member.
const devctrl::Json& member_or_null(const devctrl::Json& object, std::string_view name);

}  // namespace harness::control
