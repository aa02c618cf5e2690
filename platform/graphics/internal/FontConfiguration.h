#pragma once
// Private to the graphics library: the calling thread's Pango context over the current font configuration.
// Pango's font maps are not thread-safe, so each thread has its own map; before a thread lays out text it
// takes the configuration the registry last built (each change builds a fresh one, so no thread ever reads
// a configuration that is being changed).

#include <cstdint>

#include <fontconfig/fontconfig.h>
#include <pango/pango.h>

namespace platform::internal {

// The calling thread's context: 72 dpi (one point per layout unit), metrics hinting off and glyph positions
// unrounded, so a text measures the same at every scale. Valid until the thread ends.
PangoContext* threadPangoContext();

// The current configuration with a reference the caller drops with FcConfigDestroy.
FcConfig* referenceCurrentConfiguration();

// The configuration's generation (FontRegistry::generation()).
uint64_t configurationGeneration();

} // namespace platform::internal
