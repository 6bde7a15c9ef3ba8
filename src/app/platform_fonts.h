#pragma once

// How the theme's "Segoe UI" and the emoji in its texts find their glyphs, one file per
// system (platform_fonts_unix.cpp, platform_fonts_win.cpp).

// Called before the application object exists: options of the platform integration that must
// be chosen before it loads.
void choose_platform_options();

// Called once the application object exists: the substitutes that stand behind "Segoe UI".
void substitute_fonts();
