#pragma once
// A specifier read from its text form, as a filter file or a dialog gives it.

#include <memory>
#include <sstream>

template <typename Spec> std::unique_ptr<Spec> parsed(const char* text) {
    auto spec = std::make_unique<Spec>();
    std::istringstream in(text);
    spec->read(in);
    return spec;
}
