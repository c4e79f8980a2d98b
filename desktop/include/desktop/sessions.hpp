#pragma once

#include <string_view>

namespace desktop {

// A page served over the loopback names its session on every call; one whose session
// is not the newest was taken over by a page loaded after it.
inline constexpr std::string_view kSessionHeader = "X-Quillet-Session";
// A call or dialog route of a page that was taken over, and a command of it that could
// no longer be done when its turn came: over the loopback each is answered 409.
inline constexpr std::string_view kTakenOverText =
    "Quillet was opened in another tab, which now works on the files, so this tab did nothing. "
    "Load this tab again to go on here.";
// What a page that asks whether it is still the newest (GET /session/status) is told,
// with 409, when it is not: it asked for no work.
inline constexpr std::string_view kTakenOverStatusText =
    "Quillet was opened in another tab, which now works on the files. Load this tab again to go "
    "on here.";

}  // namespace desktop
