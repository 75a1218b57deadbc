// Whether a local-scope transaction runs guest code now, as the plugin hook dispatchers ask it. Apart from the
// other plugin entries so that the mod runtime links it alone. Guest thread.
#include "present/stereo.h"

extern "C" int psx_mod_local_view_scope(void) { return render_pass_local_scope(); }
