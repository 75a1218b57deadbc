// The rewind panel's slide position for the presenters (0 hidden to 1 fully shown). An object of its own, like the
// panel image, so presenter doubles may replace either. Called by the presentation paths. Guest thread.
#include "state/rewind.h"
#include "state/rewind_internal.h"

extern "C" float psx_rewind_slide(void) { return rewind_panel_view().slide; }
