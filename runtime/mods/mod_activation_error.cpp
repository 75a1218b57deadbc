// The text of the last plugin activation failure, which the host front end prints before it abandons a session
// start. Apart from activation so that a program with an activation of its own can still ask for it. Main thread.
#include <string>

#include "mods/mod_hooks.h"

namespace TovrikV4 {
std::string s_override_activation_error;
}

extern "C" const char* mod_runtime_activation_error(void) {
  const std::string& text = TovrikV4::s_override_activation_error;
  return text.empty() ? nullptr : text.c_str();
}
