#include "io/iotypes.h"

bool IEProgress(TProgressRec& Progress, int32_t Per, int32_t& LastPer) {
  if (Per != LastPer) {
    LastPer = Per;
    if (Progress.OnProgress) {
      try {
        Progress.OnProgress(Progress.Sender, Per);
      } catch (...) {
        // A failing progress display is no reason to give up the picture.
      }
    }
  }
  return !(Progress.Aborting && *Progress.Aborting);
}

void IEAbortRead(TProgressRec& Progress, const char* Reason) {
  if (Progress.Aborting) *Progress.Aborting = true;
  if (Progress.Reason && Progress.Reason->empty() && Reason) *Progress.Reason = Reason;
}
