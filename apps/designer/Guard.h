// The design host's handlers run inside Qt's event delivery, which must not see an exception: they
// go through the class library's guard, which hands one to the application's handler.
#pragma once

#include <functional>

#include "vcl40/Controls.h"

inline void Guard(const std::function<void()>& fn) noexcept { TControl::Guarded(fn); }
