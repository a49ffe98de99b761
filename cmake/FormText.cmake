# Run at build time (cmake -P): compiles a form description into the package as its text.
#   -DFORM=<Unit>.dfm -DUNIT=<Unit> -DHEADER=<out>.h -DSOURCE=<out>.cpp -DINCLUDE=<header as included>
# The header declares `extern const std::string_view <Unit>FormText;` for every user of the text;
# the source defines it once.
file(READ ${FORM} FORM_TEXT)
string(FIND "${FORM_TEXT}" ")DFM\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${FORM} holds )DFM\", which would end the generated raw string early")
endif()
file(CONFIGURE OUTPUT ${HEADER} CONTENT
"// Generated from ${UNIT}.dfm at build time; edit the .dfm instead.
#pragma once

#include <string_view>

// The form description of the unit ${UNIT}, as text.
extern const std::string_view ${UNIT}FormText;
" @ONLY)
file(CONFIGURE OUTPUT ${SOURCE} CONTENT
"// Generated from ${UNIT}.dfm at build time; edit the .dfm instead.
#include \"${INCLUDE}\"

const std::string_view ${UNIT}FormText = R\"DFM(@FORM_TEXT@)DFM\";
" @ONLY)
