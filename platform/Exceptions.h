#pragma once

#include <stdexcept>
#include <string>

// The error classes that the system raises. Every one carries its message text;
// the window shows that text in its error box.
class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& message) : std::runtime_error(message) {}
  std::string Message() const { return what(); }
};

// A text that does not convert to the number or date asked for.
class EConvertError : public Exception {
  using Exception::Exception;
};

// A file that cannot be opened or read.
class EInOutError : public Exception {
  using Exception::Exception;
};

// A file that cannot be created.
class EFCreateError : public Exception {
  using Exception::Exception;
};

// A registry value of the wrong type or size, or a registry write that failed.
class ERegistryException : public Exception {
  using Exception::Exception;
};

// A property text that names no member of its enumeration or set.
class EPropertyConvertError : public Exception {
  using Exception::Exception;
};

// An INI file that cannot be written.
class EIniFileException : public Exception {
  using Exception::Exception;
};
