#include "common/codecmodule.h"

#include <dlfcn.h>

#include <map>
#include <mutex>

namespace {

struct TModules {
  std::mutex Lock;
  std::map<std::string, void*> Handles;  // nullptr: tried and failed
  std::map<std::string, std::string> Failures;
};

TModules& Modules() {
  static TModules* m = new TModules;  // never destroyed: readers may run at exit
  return *m;
}

// The folder of the object this function is in (the core library, or the
// program it is linked into), with its trailing slash.
std::string OwnFolder() {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(&OwnFolder), &info) || !info.dli_fname) return {};
  std::string path = info.dli_fname;
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

void* IEModuleSymbol(const char* Name, const char* Symbol, std::string& Reason) {
  TModules& m = Modules();
  std::lock_guard lock(m.Lock);
  auto it = m.Handles.find(Name);
  if (it == m.Handles.end()) {
    // By its full path beside the core, never through the library search
    // path: the environment does not choose what code a picture runs.
    const std::string file = "libglidescale-" + std::string(Name) + ".so";
    const std::string folder = OwnFolder();
    void* handle = folder.empty() ? nullptr : dlopen((folder + file).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      const char* why = dlerror();
      m.Failures[Name] = "the decoder module " + file + " could not be loaded" +
                         (why ? std::string(" (") + why + ")" : std::string());
    }
    it = m.Handles.emplace(Name, handle).first;
  }
  if (!it->second) {
    Reason = m.Failures[Name];
    return nullptr;
  }
  dlerror();
  void* address = dlsym(it->second, Symbol);
  if (!address) Reason = "the decoder module for " + std::string(Name) + " lacks " + Symbol;
  return address;
}
