#pragma once
// A reader that lives in a decoder module (common/codecmodule.h): its loader
// entry, and the read through it that fails as any damaged file fails when the
// module is not there.
#include "common/codecmodule.h"
#include "io/iotypes.h"

using TIEModuleLoad = void(TIEStream& Stream, TIEBitmap& Bitmap, TIOParams& Params,
                           TProgressRec& Progress);

inline void IELoadThroughModule(const TIEModuleEntry<TIEModuleLoad>& Entry, TIEStream& Stream,
                                TIEBitmap& Bitmap, TIOParams& Params, TProgressRec& Progress) {
  if (!Entry.Function) return IEAbortRead(Progress, Entry.Reason.c_str());
  Entry.Function(Stream, Bitmap, Params, Progress);
}

// The loader Name of the reader Symbol in Module, as the loader table calls it.
#define IE_MODULE_LOADER(Name, Module, Symbol)                                       \
  void Name(TIEStream& Stream, TIEBitmap& Bitmap, TIOParams& Params,                 \
            TProgressRec& Progress) {                                                \
    static const TIEModuleEntry<TIEModuleLoad> entry(Module, Symbol);                \
    IELoadThroughModule(entry, Stream, Bitmap, Params, Progress);                    \
  }
