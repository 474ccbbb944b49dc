#pragma once
// The one exception type of the image components. It carries a fixed English
// message ("Bitmap is not valid", "Invalid size", ...): callers compare and
// show it as it stands.
#include <stdexcept>
#include <string>

class EIEException : public std::runtime_error {
 public:
  explicit EIEException(const std::string& message) : std::runtime_error(message) {}
};
