#pragma once
// Recognising a file's format from its content, and weighing that against its
// extension.
#include <string>

#include "io/iotypes.h"

// The format the first bytes of Stream show; the position is kept. ioUnknown
// until the content tests are in place.
TIOFileType IEIdentifyStreamFormat(TIEStream& Stream);

// Opens FileName and combines the content test with the extension. Mode 0:
// content only; 1: the content verified against the extension; 2: the
// extension when the content says nothing. Never throws: a missing or
// unreadable file counts as unknown content.
TIOFileType IEIdentifyFileFormat(const std::string& FileName, int Mode);
