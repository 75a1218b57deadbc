// The launch layer's table of the host front end's services (disc/launch/launch_hooks.h), empty until the front end
// fills it in.
#include "disc/launch/launch_hooks.h"

LaunchHostHooks g_launch_host_hooks = {};
