// A render that cannot go on: main prints the message and exits with status 1.
#pragma once

#include <stdexcept>

namespace velmora_render {

class Failure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace velmora_render
