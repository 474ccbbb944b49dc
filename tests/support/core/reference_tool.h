#pragma once
// Reference decodes made at test time by the Debian tool of a format, for the
// third-party files whose suites keep no picture of their own.
#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/core/rgba_reference.h"

// Quotes a path for the shell.
inline std::string ShellQuote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Runs Command (with its output file last, as Png) and reads the PNG it
// wrote. False when the tool fails or writes nothing readable.
inline bool ReferenceFromTool(const std::string& Command, const std::filesystem::path& Png,
                              TRgbaImage& Out) {
  std::error_code ignored;
  std::filesystem::remove(Png, ignored);
  const std::string cmd = Command + " " + ShellQuote(Png.string()) + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0 && ReadReferencePng(Png, Out);
}
