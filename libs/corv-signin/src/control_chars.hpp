#pragma once

namespace corv::signin {

// The C0 and C1 control characters and DEL.
inline bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

}  // namespace corv::signin
