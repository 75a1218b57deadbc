// Runs a configuration loader and keeps what it threw, telling the TOML library's own errors (type and
// not-found) apart from the loaders' messages, for the configuration tests.
#pragma once
#include <toml.hpp>

#include <stdexcept>
#include <string>

namespace tovrik_test {

// Returns true when `load` did not throw; otherwise `error` holds what() and `library_error` is set when the
// exception came from the TOML library.
template <class F>
bool run_capturing(F&& load, std::string& error, bool& library_error) {
  try {
    load();
    return true;
  } catch (const toml::exception& e) {
    error = e.what();
    library_error = true;
  } catch (const std::out_of_range& e) {
    error = e.what();
    library_error = true;
  } catch (const std::exception& e) {
    error = e.what();
  }
  return false;
}

}  // namespace tovrik_test
