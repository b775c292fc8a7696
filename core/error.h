#pragma once
// Errors a handler raises; the window reports them in the error box and the
// program goes on with whatever the handler had already changed.
#include <stdexcept>
#include <string>

namespace kousuan {

class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// A text that is not a whole number: "'%s' is not a valid integer value".
class ConvertError : public Error {
public:
    explicit ConvertError(const std::string& text);
};

} // namespace kousuan
