// A library a program needs for some of its work only (printing, pictures,
// the voice, the class server), loaded the first time that work is done: a
// start pays nothing for it, and a machine without it still runs the lessons.
#pragma once

#include <dlfcn.h>

#include <optional>
#include <string>
#include <type_traits>

namespace platform {

class LateLibrary {
 public:
  // Loads `soname`, for the life of the program: what is taken from it is
  // kept in statics that outlive any owner.
  explicit LateLibrary(const char* soname) : handle_(::dlopen(soname, RTLD_NOW | RTLD_LOCAL)) {
    if (handle_ == nullptr) {
      const char* said = ::dlerror();
      whyNot_ = said != nullptr ? said : "";
    }
  }

  bool opened() const { return handle_ != nullptr; }
  // The loader's reason when it was not opened, or nullptr when it gave none.
  const char* whyNot() const { return whyNot_.empty() ? nullptr : whyNot_.c_str(); }

  // Sets `function` to the library's function `name`, or to nullptr; a
  // function not found is remembered for foundAll.
  template <typename Function>
  void take(Function& function, const char* name) {
    function = reinterpret_cast<std::remove_reference_t<Function>>(::dlsym(handle_, name));
    foundAll_ = foundAll_ && function != nullptr;
  }
  bool foundAll() const { return foundAll_; }

 private:
  void* handle_;
  std::string whyNot_;
  bool foundAll_ = true;
};

// A table of a library's functions, taken by `load` at the first call and
// kept for the program's life; nothing, with the reason in `why`, when the
// library is not there (each later call gives the same reason).
template <typename Table>
const Table* loadedOnce(std::optional<Table> (*load)(std::string& why), std::string& why) {
  static std::string reason;
  static const std::optional<Table> loaded = load(reason);
  if (!loaded) why = reason;
  return loaded ? &*loaded : nullptr;
}

}  // namespace platform
