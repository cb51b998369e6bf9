// Table rows of the parameterised tests carry a `name`; gtest prints a row by that name.
#pragma once

#include <concepts>
#include <ostream>

template <typename Case>
requires requires(const Case& c) {
    { c.name } -> std::convertible_to<const char*>;
}
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }
