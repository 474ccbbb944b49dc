#pragma once
// Decoders whose libraries are large to map and relocate (JPEG XL, HEIF and
// AVIF, SVG, OpenEXR, camera raw, 12-bit JPEG) are built as modules beside
// the core library and loaded the first time a file needs one. Linked into
// every process, those libraries took two thirds of the time before main, in
// the viewer's first picture and in every run of the tool, while most
// sessions never open such a file.
//
// A module exports plain C entry points (IE_MODULE_ENTRY); the core keeps the
// decoders' usual functions, which look the entry up here and call it.
#include <string>
#include <utility>

#define IE_MODULE_ENTRY extern "C" __attribute__((visibility("default")))

// The address of Symbol in the module Name (libglidescale-Name.so, in the
// folder of the core library), loading the module on first use; nullptr, with
// the reason in Reason, when the module or the symbol cannot be had. A module
// stays loaded for the life of the process. Thread-safe.
void* IEModuleSymbol(const char* Name, const char* Symbol, std::string& Reason);

template <class F>
F* IEModuleFunction(const char* Name, const char* Symbol, std::string& Reason) {
  return reinterpret_cast<F*>(IEModuleSymbol(Name, Symbol, Reason));
}

// Name's entry Symbol of type F, looked up once per call site; a failure is
// kept too, since a module that is missing stays missing.
template <class F>
struct TIEModuleEntry {
  std::string Reason;  // before Function: the lookup writes it
  F* Function = nullptr;
  TIEModuleEntry(const char* Name, const char* Symbol)
      : Function(IEModuleFunction<F>(Name, Symbol, Reason)) {}
};

// Calls Entry's function, which reports its own failure through Why (its
// last argument), or fails with why the module is not there.
template <class F, class... TArgs>
bool IECallModuleOrFail(const TIEModuleEntry<F>& Entry, std::string& Why, TArgs&&... Args) {
  if (!Entry.Function) {
    Why = Entry.Reason;
    return false;
  }
  return Entry.Function(std::forward<TArgs>(Args)..., Why);
}
