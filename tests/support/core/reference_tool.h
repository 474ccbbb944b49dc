#pragma once
// Reference decodes made at test time by the Debian tool of a format, for the
// third-party files whose suites keep no picture of their own.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/core/rgba_reference.h"

// Quotes a path for the shell.
inline std::string ShellQuote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Runs Command (with its output file last, as Png) and reads the PNG it
// wrote. False when the tool fails or writes nothing readable. A 16-bit PNG
// is brought to 8 bits by ImageMagick first: libpng's simplified reading
// takes 16-bit samples for linear light and would re-encode them.
inline bool ReferenceFromTool(const std::string& Command, const std::filesystem::path& Png,
                              TRgbaImage& Out) {
  std::error_code ignored;
  std::filesystem::remove(Png, ignored);
  const std::string cmd = Command + " " + ShellQuote(Png.string()) + " >/dev/null 2>&1";
  if (std::system(cmd.c_str()) != 0) return false;
  std::ifstream in(Png, std::ios::binary);
  char head[25] = {};
  in.read(head, sizeof head);
  if (in && head[24] == 16) {
    const std::string to8 = "convert " + ShellQuote(Png.string()) + " -depth 8 PNG32:" +
                            ShellQuote(Png.string()) + " >/dev/null 2>&1";
    if (std::system(to8.c_str()) != 0) return false;
  }
  return ReadReferencePng(Png, Out);
}
